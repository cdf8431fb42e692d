/*
 * Checks the version comparison and the name patterns against tables of cases, one table per test.
 */
#include "software/version.hpp"

#include <gtest/gtest.h>

namespace kv::software {
namespace {

TEST(SoftwareVersion, NumbersAreComparedPlaceByPlace) {
  struct Fall {
    const char* a;
    const char* b;
    int erwartet;
  };
  // "1.2abc3" equals "1.2" because digits after a letter are dropped, and the twenty nines exceed
  // 64 bits and so count as 0.
  const Fall faelle[] = {
      {"1.2", "1.2.0", 0},      {"v2.1", "2.0.9 (x64)", 1}, {"1.10", "1.9", 1}, {"2.0", "2.0.0.0", 0},
      {"1.2abc3", "1.2", 0},    {"", "0", 0},               {"1.0", "1.0.1", -1}, {"VV3", "3", 0},
      {"1-2_3", "1.2.3", 0},    {"99999999999999999999", "0", 0},                {" 7 ", "7.0", 0},
  };
  for (const auto& f : faelle) EXPECT_EQ(versionen_vergleichen(f.a, f.b), f.erwartet) << f.a << " vs " << f.b;
  // The empty pieces before the first and after the last dot count as places of their own.
  EXPECT_EQ(version_zerlegen(".1."), (std::vector<std::uint64_t>{0, 1, 0}));
}

TEST(SoftwareVersion, PatternsAreAnchoredAndStarMatchesAnyRun) {
  struct Fall {
    std::u32string_view muster, name;
    bool passt;
  };
  // "a?" against "ab" fails because "?" is an ordinary character here, and "a*b*c" needs its
  // closing "c" at the very end.
  const Fall faelle[] = {
      {U"*firefox*", U"mozilla firefox (x64)", true}, {U"firefox", U"mozilla firefox", false},
      {U"firefox*", U"firefox", true},                {U"a*b*c", U"axxbyyc", true},
      {U"a*b*c", U"axxbyy", false},                   {U"", U"", true},
      {U"", U"a", false},                             {U"ä*", U"äbc", true},
      {U"*a", U"ba", true},                           {U"a?", U"ab", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(platzhalter_passt(f.muster, f.name), f.passt);
}

}  // namespace
}  // namespace kv::software
