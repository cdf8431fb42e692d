#include "downloads/teildateisperre.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kv::downloads {
namespace {

TEST(Teildateisperre, ADeletionComesAfterTheHolderAndBeforeLaterWorkers) {
  Teildateisperre s;
  std::mutex m;
  std::vector<std::string> folge;
  auto notieren = [&](const char* was) {
    std::lock_guard lock(m);
    folge.emplace_back(was);
  };
  ASSERT_TRUE(s.nehmen("x.part", {}));  // the canceled job's worker, still writing
  s.loeschung_ankuendigen("x.part");
  std::thread spaeter([&] {
    if (!s.nehmen("x.part", {})) return;
    notieren("next worker");
    s.freigeben("x.part");
  });
  std::thread loeschung([&] { s.loeschen("x.part", [&] { notieren("deletion"); }); });
  // Let both wait; the order below holds however the threads are scheduled.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  notieren("last state write");
  s.freigeben("x.part");
  spaeter.join();
  loeschung.join();
  EXPECT_EQ(folge, (std::vector<std::string>{"last state write", "deletion", "next worker"}));

  // A stopped worker never takes the file, even a free one.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(s.nehmen("x.part", stop.get_token()));
  EXPECT_TRUE(s.nehmen("x.part", {}));
}

}  // namespace
}  // namespace kv::downloads
