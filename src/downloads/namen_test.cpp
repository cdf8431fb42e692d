#include "downloads/namen.hpp"

#include <gtest/gtest.h>

#include "downloads/inhaltsbereich.hpp"

namespace kv::downloads {
namespace {

TEST(Namen, ServiceNamesBecomeSafeFileNames) {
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
  EXPECT_EQ(nummerierter_pfad("/z/archiv.tar.gz", 1), "/z/archiv.tar (1).gz");
  EXPECT_EQ(nummerierter_pfad("/z/.profil", 1), "/z/.profil (1)");
  EXPECT_EQ(nummerierter_pfad("/z/liesmich", 2), "/z/liesmich (2)");
}

TEST(Namen, ContentRangeTotalsAndRanges) {
  EXPECT_EQ(content_range_gesamt("bytes 1000-1999/2000"), 2000u);
  EXPECT_EQ(content_range_gesamt("bytes */+1000"), 1000u);
  EXPECT_EQ(content_range_gesamt("bytes 0-1/*"), std::nullopt);
  EXPECT_EQ(content_range_gesamt("bytes 0-1/18446744073709551616"), std::nullopt);
  EXPECT_EQ(content_range_gesamt("bytes 0-1/1x"), std::nullopt);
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
