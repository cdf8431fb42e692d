/*
 * Checks the length and the character set of the random texts, and that two draws differ.
 */
#include "systemsicherung/speicher.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kv::systemsicherung {
namespace {

TEST(SystemsicherungSpeicher, RandomTextsOfTheRequestedLengthFromTheWholeAlphabet) {
  const std::string alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (std::size_t n : {0u, 1u, 16u, 32u, 40u, 63u, 64u, 65u, 200u}) EXPECT_EQ(zufallspasswort(n).size(), n) << n;
  std::set<char> gesehen;
  // 22800 characters give about 400 of each kind, so one missing by chance is practically
  // impossible.
  const std::string viel = zufallspasswort(57 * 400);
  for (char c : viel) {
    ASSERT_NE(alphabet.find(c), std::string::npos) << c;
    gesehen.insert(c);
  }
  EXPECT_EQ(gesehen.size(), 57u);
  EXPECT_NE(zufallspasswort(32), zufallspasswort(32));
}

}  // namespace
}  // namespace kv::systemsicherung
