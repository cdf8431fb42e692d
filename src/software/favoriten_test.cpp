/*
 * Pins the exact bytes of the favourites file, empty and filled, and the rules by which ids are
 * kept.
 */
#include "software/favoriten.hpp"

#include <gtest/gtest.h>

namespace kv::software {
namespace {

TEST(SoftwareFavoriten, TheFileIsWrittenByteForByteInItsLayout) {
  EXPECT_EQ(favoriten_text({}), "{\n  \"format\": 1,\n  \"ids\": []\n}");
  EXPECT_EQ(favoriten_text({"a", "b+c"}), "{\n  \"format\": 1,\n  \"ids\": [\n    \"a\",\n    \"b+c\"\n  ]\n}");
}

TEST(SoftwareFavoriten, OnlyValidDistinctIdsAreKeptInTheirOrder) {
  // The two lengths straddle the limit: 129 bytes is dropped, 128 kept. "ümlaut" goes because its
  // first letter isn't ASCII.
  const std::string lang(129, 'x'), grenze(128, 'y');
  EXPECT_EQ(favoriten_bereinigen({"b", "a", "b", "", "mit blank", "a/b", "ümlaut", lang, grenze, "c+d", "A", "e.f_g-h"}),
            (std::vector<std::string>{"b", "a", grenze, "c+d", "A", "e.f_g-h"}));
}

}  // namespace
}  // namespace kv::software
