/*
 * Pins the rules for local names with literal cases: cleaning, last segment, numbering and UTF-8
 * checking.
 */
#include "downloads/namen.hpp"

#include <gtest/gtest.h>

namespace kv::downloads {
namespace {

TEST(Namen, ServiceNamesBecomeSafeFileNames) {
  // The first case combines two replacements with a dropped trailing blank. "COM0", "CONIN" and
  // "console.log" resemble device names but must stay unchanged, as must the umlaut.
  const std::pair<const char*, const char*> faelle[] = {
      {"Bericht: 2024?.pdf ", "Bericht_ 2024_.pdf"},
      {"...", "_"},
      {"", "_"},
      {"..", "_"},
      {"a/b\\c", "a_b_c"},
      {"tab\there", "tab_here"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"con.txt", "_con.txt"},
      {"LPT1", "_LPT1"},
      {"COM0", "COM0"},
      {"CONIN", "CONIN"},
      {"console.log", "console.log"},
      {"Äpfel.txt", "Äpfel.txt"},
  };
  for (const auto& [roh, erwartet] : faelle) EXPECT_EQ(dateiname_bereinigen(roh), erwartet) << roh;
}

TEST(Namen, LastSegmentAndNumberedAlternatives) {
  EXPECT_EQ(letzter_pfadteil("/Filme/Serie/"), "Serie");
  EXPECT_EQ(letzter_pfadteil("/Filme/a.mkv"), "a.mkv");
  EXPECT_EQ(letzter_pfadteil("ohne"), "ohne");
  EXPECT_EQ(letzter_pfadteil("///"), "");
  // Only the last extension moves behind the number, so ".tar" stays in the stem.
  EXPECT_EQ(nummerierter_pfad("/z/archiv.tar.gz", 1), "/z/archiv.tar (1).gz");
  EXPECT_EQ(nummerierter_pfad("/z/.profil", 1), "/z/.profil (1)");
  EXPECT_EQ(nummerierter_pfad("/z/liesmich", 2), "/z/liesmich (2)");
}

TEST(Namen, Utf8IsCheckedStrictly) {
  // The empty text counts as valid; the escapes are a two-byte and a four-byte character.
  for (const char* gut : {"", "a.iso", "\xc3\x84pfel", "\xf0\x9f\x98\x80"}) EXPECT_TRUE(gueltiges_utf8(gut)) << gut;
  // a lone continuation byte, an overlong "/", a surrogate, beyond U+10FFFF, a cut sequence
  for (const char* schlecht : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3"})
    EXPECT_FALSE(gueltiges_utf8(schlecht));
}

}  // namespace
}  // namespace kv::downloads
