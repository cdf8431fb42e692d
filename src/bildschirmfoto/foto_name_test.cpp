/*
 * Checks the date format in both languages, the search for a free number and the memory of
 * Namensvergabe.
 */
#include "bildschirmfoto/foto_name.hpp"

#include <gtest/gtest.h>

namespace kv::bildschirmfoto {
namespace {

TEST(FotoName, LocalDateAndTimeInTheUiLanguage) {
  std::tm zeit{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
  zeit.tm_year = 126, zeit.tm_mon = 2, zeit.tm_mday = 5, zeit.tm_hour = 14, zeit.tm_min = 7, zeit.tm_sec = 9;
  EXPECT_EQ(foto_dateiname(zeit, false), "Bildschirmfoto 2026-03-05 14.07.09.png");
  EXPECT_EQ(foto_dateiname(zeit, true), "Screenshot 2026-03-05 14.07.09.png");
}

TEST(FotoName, TakenNamesGetTheNextFreeNumber) {
  const std::string n = "Bildschirmfoto 2026-03-05 14.07.09.png";
  const std::string n2 = "Bildschirmfoto 2026-03-05 14.07.09 (2).png", n3 = "Bildschirmfoto 2026-03-05 14.07.09 (3).png";
  // Gaps are filled: with the plain name and (3) taken, (2) comes next. A taken (2) alone leaves
  // the plain name free.
  const std::pair<std::set<std::string>, std::string> faelle[] = {
      {{}, n}, {{"andere.png"}, n}, {{n}, n2}, {{n, n2}, n3}, {{n, n3}, n2}, {{n2}, n},
  };
  for (const auto& [belegt, frei] : faelle) EXPECT_EQ(freier_name(n, belegt), frei) << belegt.size();

  // Handed out before in this process counts as taken, as the folder's names do.
  Namensvergabe v;
  EXPECT_EQ(v.vergeben(n, {}), n);
  EXPECT_EQ(v.vergeben(n, {}), n2);
  // The plain name and (2) were handed out above and (3) lies in the folder, so (4) is left.
  EXPECT_EQ(v.vergeben(n, {n3}), "Bildschirmfoto 2026-03-05 14.07.09 (4).png");
  EXPECT_EQ(v.vergeben("Screenshot 2026-03-05 14.07.10.png", {"Screenshot 2026-03-05 14.07.10.png"}),
            "Screenshot 2026-03-05 14.07.10 (2).png");
}

}  // namespace
}  // namespace kv::bildschirmfoto
