/*
 * Checks the runtime and its pool with real threads: stopping, futures, timers, shutdown, escaping
 * exceptions and the hop to the main thread. Tasks write to locals of the test, so a test waits
 * for them, or lets the runtime's destructor join them, before those locals go.
 */
#include "runtime/laufzeit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace kv::runtime {
namespace {

TEST(Laufzeit, StopTokenCancelsATask) {
  Laufzeit l;
  std::atomic<bool> gestoppt{false};
  auto a = l.spawn([&](std::stop_token stop) {
    while (schlafen(stop, std::chrono::milliseconds(5))) {
    }
    gestoppt = true;
  });
  a.abbrechen();
  // Needed before the test ends: gestoppt is declared after l and so is destroyed before l joins
  // its threads.
  a.warten();
  EXPECT_TRUE(gestoppt);
  EXPECT_TRUE(a.fertig());
}

TEST(Laufzeit, BlockingWorkAnswersThroughAFuture) {
  Laufzeit l;
  auto f = l.blockierend([] { return 6 * 7; });
  EXPECT_EQ(f.get(), 42);
}

TEST(Laufzeit, IntervalRunsUntilStoppedAndDelayedCallsCanBeCancelled) {
  Laufzeit l;
  std::atomic<int> zaehler{0};
  auto t = l.intervall(std::chrono::milliseconds(2), [&] { ++zaehler; });
  while (zaehler < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.abbrechen();
  t.warten();
  std::atomic<bool> gelaufen{false};
  // With an hour's delay, n.warten() returns soon only if the cancel cuts the sleep short.
  auto n = l.nach(std::chrono::hours(1), [&] { gelaufen = true; });
  n.abbrechen();
  n.warten();
  EXPECT_FALSE(gelaufen);
}

TEST(Laufzeit, ShutdownStopsLifeLongTasks) {
  std::atomic<bool> ende{false};
  {
    // The end of this block runs the destructor, which alone asks the task to stop; ende lies
    // outside and outlives it.
    Laufzeit l;
    l.dauerhaft("test", [&](std::stop_token stop) {
      while (schlafen(stop, std::chrono::seconds(60))) {
      }
      ende = true;
    });
  }
  EXPECT_TRUE(ende);
}

TEST(Laufzeit, AThrowingTaskIsCaughtAndLoggedAndTheRuntimeGoesOn) {
  Laufzeit l;
  ::testing::internal::CaptureStderr();
  auto task = l.spawn([](std::stop_token) { throw std::runtime_error("kaputt"); });
  // The log line is written before the task counts as finished, so no extra wait is needed to read
  // it.
  task.warten();
  // An int is no std::exception, so the log can only say "unknown exception".
  auto dauernd = l.dauerhaft("werfer", [](std::stop_token) { throw 7; });
  dauernd.warten();
  (void)l.blockierend([] { throw std::logic_error("blockiert"); });  // the future keeps it
  std::atomic<bool> weiter{false};
  l.spawn([&](std::stop_token) { weiter = true; }).warten();
  EXPECT_TRUE(l.warten_bis_leer(std::chrono::seconds(30)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(task.fertig());
  EXPECT_TRUE(weiter);
  EXPECT_NE(log.find("task failed unexpectedly: kaputt"), std::string::npos) << log;
  EXPECT_NE(log.find("werfer failed unexpectedly: unknown exception"), std::string::npos) << log;
  EXPECT_EQ(l.blockierend([] { return 6 * 7; }).get(), 42);
}

TEST(Pool, AJobThatThrowsLeavesTheWorkerRunning) {
  // With a limit of one thread, the second job depends on the worker that met the exception.
  Pool pool("test", 1);
  ::testing::internal::CaptureStderr();
  pool.schicken([] { throw std::runtime_error("weg"); });
  std::atomic<int> gelaufen{0};
  pool.schicken([&] { ++gelaufen; });
  EXPECT_TRUE(pool.warten_bis_leer(std::chrono::seconds(30)));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("test failed unexpectedly: weg"), std::string::npos);
  EXPECT_EQ(gelaufen, 1);
}

TEST(Laufzeit, MainThreadHopGoesThroughTheInstalledPoster) {
  Laufzeit l;
  std::vector<std::function<void()>> hauptschleife;
  // This poster only collects, so fn does not run until the test calls it.
  l.hauptthread_setzen([&](std::function<void()> fn) { hauptschleife.push_back(std::move(fn)); });
  bool gelaufen = false;
  l.auf_hauptthread([&] { gelaufen = true; });
  ASSERT_EQ(hauptschleife.size(), 1u);
  EXPECT_FALSE(gelaufen);
  hauptschleife[0]();
  EXPECT_TRUE(gelaufen);
}

}  // namespace
}  // namespace kv::runtime
