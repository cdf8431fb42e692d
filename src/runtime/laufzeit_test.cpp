#include "runtime/laufzeit.hpp"

#include <gtest/gtest.h>

#include <atomic>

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
  auto n = l.nach(std::chrono::hours(1), [&] { gelaufen = true; });
  n.abbrechen();
  n.warten();
  EXPECT_FALSE(gelaufen);
}

TEST(Laufzeit, ShutdownStopsLifeLongTasks) {
  std::atomic<bool> ende{false};
  {
    Laufzeit l;
    l.dauerhaft("test", [&](std::stop_token stop) {
      while (schlafen(stop, std::chrono::seconds(60))) {
      }
      ende = true;
    });
  }
  EXPECT_TRUE(ende);
}

TEST(Laufzeit, MainThreadHopGoesThroughTheInstalledPoster) {
  Laufzeit l;
  std::vector<std::function<void()>> hauptschleife;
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
