/*
 * Checks the UTF-8 functions against hand-written byte sequences, and the trimming and hex helpers
 * against small examples. The first test runs each row through both ersetzen and gueltig, so the
 * two cannot drift apart on these inputs; failures print the input in hex, since broken bytes
 * would not be readable.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include "util/hex.hpp"
#include "util/leerraum.hpp"

namespace kv {
namespace {

TEST(Utf8, BrokenSequencesBecomeOneReplacementPerMaximalSubpart) {
  const std::string E = "\xEF\xBF\xBD";
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xffb" would be one escape, not FF and the letter b.
  struct {
    std::string ein, aus;
  } faelle[] = {
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"a\xff" "b", "a" + E + "b"},
      {"\xC3", E},
      {"\xE2\x82", E},                  // cut short: one replacement
      {"\xE2\x82/", E + "/"},           // the byte after a cut sequence is its own
      {"\xED\xA0\x80", E + E + E},      // surrogate
      {"\xC0\xAF", E + E},              // overlong
      {"\xF4\x90\x80\x80", E + E + E + E},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // long ASCII runs around the sequences, broken ones at and across eight-byte steps
      {"abcdefgh\xC3\xBCijklmnopq\xff" "rstuvwxyz", "abcdefgh\xC3\xBCijklmnopq" + E + "rstuvwxyz"},
      {"abcdefg\xE2\x82" "abcdefgh\xE2", "abcdefg" + E + "abcdefgh" + E},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(utf8::ersetzen(f.ein), f.aus) << hex::kodieren(f.ein);
    // Text is well-formed just when the repair leaves it unchanged, so aus serves as the
    // expectation for both calls.
    EXPECT_EQ(utf8::gueltig(f.ein), f.ein == f.aus) << hex::kodieren(f.ein);
  }
  EXPECT_EQ(utf8::lesen("\xE2\x82\xAC", 0).wert, U'€');
  EXPECT_EQ(utf8::kuerzen("äöü", 2), "äö");
  EXPECT_EQ(utf8::kuerzen("ab", 5), "ab");
}

TEST(Utf8, WhiteSpaceAndHexDigits) {
  EXPECT_EQ(leerraum::unicode_trimmen("\u3000 \t a b\u00a0\u2028\n"), "a b");
  EXPECT_EQ(leerraum::unicode_trimmen("\u3000"), "");
  // E3 is also the first byte of U+3000 (E3 80 80); alone it is a broken sequence and must not be
  // trimmed.
  EXPECT_EQ(leerraum::unicode_trimmen("\xE3 x"), "\xE3 x");
  const std::pair<std::string_view, std::string_view> trimmen[] = {
      {"\u2028\u3000ab c \n", "ab c"}, {"\xE2\x80 z\t", "\xE2\x80 z"}, {"a\u00a0", "a"},
      {" \xC2\xA0 ", ""},               {"\xC2 ", "\xC2"},               {"x", "x"},
  };
  for (const auto& [ein, aus] : trimmen) EXPECT_EQ(leerraum::unicode_trimmen(ein), aus) << hex::kodieren(ein);
  EXPECT_EQ(leerraum::ascii_trimmen("\v\f x \r\n"), "x");
  EXPECT_EQ(leerraum::ascii_trimmen("\u00a0x"), "\u00a0x");
  EXPECT_FALSE(leerraum::unicode(U'\u200b'));  // zero width space is no white space
  EXPECT_EQ(hex::kodieren(std::string("\x00\xAB\xff", 3)), "00abff");
  EXPECT_EQ(hex::kodieren(std::string("\x0f\xA0", 2), hex::Fall::gross), "0FA0");
  std::string p;
  hex::prozent_anhaengen(p, 0x2F);
  EXPECT_EQ(p, "%2F");
  for (char c : std::string("0aF")) EXPECT_GE(hex::ziffer_wert(c), 0) << c;
  // Neighbours of the valid ranges: "/" and ":" around the digits, "@" and "G" around A to F, "g"
  // after f.
  for (char c : std::string("gG/:@ ")) EXPECT_EQ(hex::ziffer_wert(c), -1) << c;
}

}  // namespace
}  // namespace kv
