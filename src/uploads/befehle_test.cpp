/*
 * Checks the size text at its unit borders, and the batch name for its form and for a hundred
 * calls without a repeat.
 */
#include "uploads/befehle.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace {

TEST(UploadBefehle, GroesseTextHasOneDecimalFromKilobytesOn) {
  // TB is the last unit, so 1ull << 50 comes out as 1024.0 TB.
  const std::pair<std::uint64_t, const char*> faelle[] = {
      {0, "0 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},     {1'572'864, "1.5 MB"},
      {3'221'225'472, "3.0 GB"}, {1ull << 40, "1.0 TB"}, {1ull << 50, "1024.0 TB"}};
  for (auto [n, text] : faelle) EXPECT_EQ(kv::uploads::groesse_text(n), text) << n;
}

TEST(UploadBefehle, StapelnameIsNewForEveryBatch) {
  std::set<std::string> namen;
  for (int i = 0; i < 100; ++i) {
    auto n = kv::uploads::stapelname();
    EXPECT_TRUE(std::regex_match(n, std::regex("u[0-9a-z]{12}"))) << n;
    namen.insert(n);
  }
  EXPECT_EQ(namen.size(), 100u);
}

}  // namespace
