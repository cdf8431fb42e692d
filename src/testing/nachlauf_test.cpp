// Every test of this process ends the life-long tasks it started on the
// process-wide runtime. A task left running outlives its test, and tests
// after it change the environment (TZ, HOME …) while such a thread reads it
// through getenv or localtime: glibc gives no guard for that.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dauerhaft_liste.hpp"

namespace kv::testing {
namespace {

class NachlaufPruefen : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    // A task asked to stop may still be on its way out: wait for that, not longer.
    auto namen = runtime::dauerhaft_laufend();
    for (int i = 0; i < 500 && !namen.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      namen = runtime::dauerhaft_laufend();
    }
    // Each one is charged once, to the test that left it.
    std::vector<std::string> neu;
    auto alt = gemeldet_;
    for (const auto& n : namen)
      if (auto it = std::find(alt.begin(), alt.end(), n); it != alt.end())
        alt.erase(it);
      else
        neu.push_back(n);
    gemeldet_ = namen;
    if (neu.empty()) return;
    std::string liste;
    for (const auto& n : neu) liste += (liste.empty() ? "" : ", ") + n;
    ADD_FAILURE() << info.test_suite_name() << "." << info.name()
                  << " left life-long tasks of the runtime running: " << liste;
  }

  std::vector<std::string> gemeldet_;
};

const bool angemeldet = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new NachlaufPruefen);
  return true;
}();

}  // namespace
}  // namespace kv::testing
