/*
 * Tests the naming of vault backups and the rule that thins them out. The name tests turn a time
 * stamp and an optional reason into a file name, parse names back, and feed in near misses that
 * must be refused. The pruning tests build listings in memory from such names and compare the
 * returned deletions with names made by the same function, so both halves rest on one naming
 * scheme.
 */
#include "tresor/sicherungen.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv::tresor {
namespace {

using namespace std::chrono;

// Omitted clock parts mean noon, so a bare date stands well away from either end of its day.
local_seconds zeit(int y, unsigned m, unsigned d, int h = 12, int mi = 0, int s = 0) {
  return local_days{year{y} / m / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(Sicherungen, NamesAreWrittenAndReadBack) {
  EXPECT_EQ(sicherung_dateiname(zeit(2026, 3, 4, 5, 6, 7), ""), "Korvane-Tresor-20260304-050607.kdbx");
  EXPECT_EQ(sicherung_dateiname(zeit(2026, 3, 4, 5, 6, 7), "vor-ersetzen"),
            "Korvane-Tresor-20260304-050607-vor-ersetzen.kdbx");
  auto n = sicherung_name_lesen("Korvane-Tresor-20261231-235959-vor-zusammenfuehren.kdbx");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->zeit, zeit(2026, 12, 31, 23, 59, 59));
  EXPECT_EQ(n->anlass, "vor-zusammenfuehren");
  // 29 February 2024 exists and 00:00:00 is the lowest time of day; with 23:59:59 above, both ends
  // of the range are covered.
  auto ohne = sicherung_name_lesen("Korvane-Tresor-20240229-000000.kdbx");
  ASSERT_TRUE(ohne);
  EXPECT_EQ(ohne->anlass, "");
}

TEST(Sicherungen, NamesOfAnotherFormAreNoBackups) {
  // Values out of range must be refused, not rolled over: 30 February may not turn into 2 March,
  // nor hour 24 into the next midnight.
  for (const char* name : {
           "Korvane-Tresor-20260230-120000.kdbx",        // 30 February
           "Korvane-Tresor-20250229-120000.kdbx",        // no leap year
           "Korvane-Tresor-20260301-240000.kdbx",        // hour 24
           "Korvane-Tresor-20260301-126000.kdbx",        // minute 60
           "Korvane-Tresor-20260301-120000-.kdbx",       // empty reason
           "Korvane-Tresor-20260301-120000-Vor.kdbx",    // upper case
           "Korvane-Tresor-20260301-120000-v2.kdbx",     // digit
           "Korvane-Tresor-20260301-120000x.kdbx",       // no hyphen before the reason
           "Korvane-Tresor-2026-03-01-12.kdbx",          // date with hyphens, 30 bytes... of another shape
           "Korvane-Tresor-20260301-120000.txt", "notizen.txt", "Korvane-Tresor.kdbx",
           "korvane-tresor-20260301-120000.kdbx"}) {
    EXPECT_FALSE(sicherung_name_lesen(name)) << name;
  }
}

std::vector<DienstEintrag> eintraege(const std::vector<local_seconds>& zeiten) {
  std::vector<DienstEintrag> out;
  for (auto t : zeiten) out.push_back({sicherung_dateiname(t, ""), false, 100, std::nullopt});
  return out;
}

TEST(Sicherungen, PruningKeepsTenNewestThirtyDaysTwelveMonths) {
  struct Fall {
    const char* was;
    std::vector<DienstEintrag> liste;
    std::vector<std::string> weg;
    std::string neu = {};
  };
  std::vector<local_seconds> heute, feb_maerz;
  // Twelve stamps from 08:00 to 08:11, oldest first. The ten newest are 08:02 to 08:11, so indexes
  // 1 and 0 are expected to go.
  for (int i = 0; i < 12; ++i) heute.push_back(zeit(2026, 5, 5, 8, i));
  // 28 days of February and 12 of March make 40 daily backups. The 30 newest days reach back to 11
  // February, and the month rule adds nothing, as the last backup of each month is already among
  // them.
  for (auto t = local_days{year{2026} / 2 / 1}; t <= local_days{year{2026} / 3 / 12}; t += days{1})
    feb_maerz.push_back(t + hours{9});
  std::vector<std::string> feb_1_bis_10;
  // Counts down because the expected deletions run from newest to oldest, and the comparison below
  // includes their order.
  for (unsigned d = 10; d >= 1; --d) feb_1_bis_10.push_back(sicherung_dateiname(zeit(2026, 2, d, 9), ""));
  auto fremde = eintraege({zeit(2026, 1, 1)});
  fremde.push_back({"notizen.txt", false, 3, std::nullopt});
  fremde.push_back({"Korvane-Tresor-2026-03-01.kdbx", false, 3, std::nullopt});
  fremde.push_back({"Korvane-Tresor-20200101-000000.kdbx", true, 0, std::nullopt});  // a folder
  Fall faelle[] = {
      {"12 backups of today", eintraege(heute),
       {sicherung_dateiname(heute[1], ""), sicherung_dateiname(heute[0], "")}},
      {"one a day from 1 February to 12 March", eintraege(feb_maerz), feb_1_bis_10},
      {"foreign files and folders stay", fremde, {}},
      {"the backup just written stays though the clock behind puts it below the 12 of today",
       [&] {
         // The 07:00 backup is the oldest of 13 and lies outside the ten newest. Naming it as the
         // second argument spares it without costing one of the ten.
         auto l = eintraege(heute);
         l.push_back({sicherung_dateiname(zeit(2026, 5, 5, 7), "beschaedigt"), false, 3, std::nullopt});
         return l;
       }(),
       {sicherung_dateiname(heute[1], ""), sicherung_dateiname(heute[0], "")},
       sicherung_dateiname(zeit(2026, 5, 5, 7), "beschaedigt")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    EXPECT_EQ(sicherungen_ausduennen(f.liste, f.neu), f.weg);
  }
}

TEST(Sicherungen, SameTimeStampOrdersByTheGreaterName) {
  // 11 backups in one second: the name that sorts last by bytes is dropped.
  std::vector<DienstEintrag> liste;
  const std::vector<std::string> anlaesse = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  for (const auto& a : anlaesse) liste.push_back({sicherung_dateiname(zeit(2026, 1, 1), a), false, 1, std::nullopt});
  // Handed over as k to a. With equal stamps the greater name counts as newer, so k to b fill the
  // ten places and a goes.
  std::reverse(liste.begin(), liste.end());
  EXPECT_EQ(sicherungen_ausduennen(liste), std::vector<std::string>{sicherung_dateiname(zeit(2026, 1, 1), "a")});
}

}  // namespace
}  // namespace kv::tresor
