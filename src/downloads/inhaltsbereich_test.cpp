/*
 * Checks the accepted forms of Content-Range and the near misses that must give nothing.
 */
#include "downloads/inhaltsbereich.hpp"

#include <gtest/gtest.h>

namespace kv::downloads {
namespace {

TEST(Inhaltsbereich, ContentRangeTotalsAndRanges) {
  EXPECT_EQ(content_range_gesamt("bytes 1000-1999/2000"), 2000u);
  EXPECT_EQ(content_range_gesamt("bytes */+1000"), 1000u);
  EXPECT_EQ(content_range_gesamt("bytes 0-1/*"), std::nullopt);
  // This is 2^64, one more than fits.
  EXPECT_EQ(content_range_gesamt("bytes 0-1/18446744073709551616"), std::nullopt);
  EXPECT_EQ(content_range_gesamt("bytes 0-1/1x"), std::nullopt);
  // The literal is split because a hex escape would otherwise take the "1" as a further digit.
  EXPECT_EQ(content_range_gesamt("bytes 0-1/\x7f" "1"), std::nullopt);
  auto b = content_range_bereich("bytes 34-66/100");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->erstes, 34u);
  EXPECT_EQ(b->letztes, 66u);
  EXPECT_FALSE(content_range_bereich("bytes */100"));
  EXPECT_FALSE(content_range_bereich("bytes 9-3/100"));
}

}  // namespace
}  // namespace kv::downloads
