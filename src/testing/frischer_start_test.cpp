// The unit tests run several to a process. Each starts as a fresh process
// would: with the German texts, whatever language the test before switched to.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"

namespace {

class FrischerStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { kv::sprache_einstellen("de"); }
};

[[maybe_unused]] const bool frischer_start_angemeldet = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FrischerStart);
  return true;
}();

}  // namespace
