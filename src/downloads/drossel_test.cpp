#include "downloads/drossel.hpp"

#include <gtest/gtest.h>

namespace kv::downloads {
namespace {

using namespace std::chrono_literals;

TEST(Drossel, DebtQueuesLaterRequestsAndTheBucketHoldsOneSecond) {
  auto t0 = Drossel::Uhr::now();
  Drossel d(1024, t0);
  EXPECT_EQ(d.buchen(4096, t0), 4s);
  EXPECT_EQ(d.buchen(1024, t0), 5s);  // behind the debt of the first
  Drossel voll(1024, t0);
  // After a minute the bucket holds one second of rate, not sixty.
  EXPECT_EQ(voll.buchen(1024, t0 + 60s), 0s);
  EXPECT_EQ(voll.buchen(1024, t0 + 60s), 1s);
}

TEST(Drossel, RateZeroNeverWaitsAndANewRateCountsAtTheNextWait) {
  auto t0 = Drossel::Uhr::now();
  Drossel d(0, t0);
  EXPECT_EQ(d.buchen(1u << 30, t0), 0s);
  EXPECT_TRUE(drossel_warten(d, 1u << 30));
  d.rate_setzen(2048);
  EXPECT_EQ(d.buchen(4096, t0), 2s);
}

TEST(Drossel, AStopEndsTheWait) {
  Drossel d(1);
  std::stop_source s;
  s.request_stop();
  EXPECT_FALSE(drossel_warten(d, 1000, s.get_token()));
}

}  // namespace
}  // namespace kv::downloads
