/*
 * Checks the reading of the time of day and the next run, both with tables of cases. The runs are
 * computed in the zone Europe/Berlin and compared in UTC, which makes the shift between winter and
 * summer time visible in the expected values.
 */
#include "systemsicherung/zeitplan.hpp"

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::systemsicherung {
namespace {

using namespace std::chrono;

TEST(SystemsicherungZeitplan, TimeOfDayReadings) {
  struct Fall {
    const char* text;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> erwartet;
  };
  const Fall faelle[] = {
      {"02:00", std::pair{2u, 0u}},   {"2:0", std::pair{2u, 0u}},     {" 7 : 05 ", std::pair{7u, 5u}},
      {"23:59", std::pair{23u, 59u}}, {"+7:+05", std::pair{7u, 5u}},  {"\u00a07:5\u3000", std::pair{7u, 5u}},
      {"24:00", std::nullopt},        {"7:60", std::nullopt},         {"7", std::nullopt},
      {"7:05:00", std::nullopt},      {"-1:00", std::nullopt},        {"1 2:00", std::nullopt},
      {":00", std::nullopt},          {"7:", std::nullopt},           {"4294967296:00", std::nullopt},
      {"++7:00", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(uhrzeit_lesen(f.text), f.erwartet) << f.text;
}

// Builds an instant from a date and time read as UTC, not as local time.
sys_seconds utc(year_month_day tag, int stunde, int minute = 0) {
  return sys_days(tag) + hours(stunde) + minutes(minute);
}

TEST(SystemsicherungZeitplan, NextRunInTheComputersZoneOverBothClockChanges) {
  // Must be set before the runs are computed, since the overload without a zone asks for the
  // computer's one.
  testing::Umgebung tz("TZ", "Europe/Berlin");
  // Weekday and day of the month are always filled in, though only the one belonging to the
  // frequency is looked at.
  auto konfig = [](const char* haeufigkeit, std::uint32_t wochentag, std::uint32_t monatstag, const char* uhrzeit) {
    Konfig k;
    k.haeufigkeit = haeufigkeit;
    k.wochentag = wochentag;
    k.monatstag = monatstag;
    k.uhrzeit = uhrzeit;
    return k;
  };
  struct Fall {
    const char* name;
    Konfig k;
    sys_seconds referenz;
    std::optional<sys_seconds> erwartet;
  };
  // In the skipped night the reference is 03:00 local on the 29th, so 02:30 is over that day; the
  // 30th lacks it, and the 31st has it at 00:30 UTC. After the first of two, the reference equals
  // the earlier 02:30, and the repeated one an hour later does not count as a run. April has no
  // 31st, which moves that case to 31 May.
  const Fall faelle[] = {
      // 30 March 2025: 02:00 CET jumps to 03:00 CEST; 02:30 does not exist that night.
      {"skipped night", konfig("taeglich", 7, 1, "02:30"), utc(2025y / March / 29, 2), utc(2025y / March / 31, 0, 30)},
      // 26 October 2025: 03:00 CEST goes back to 02:00 CET; 02:30 comes twice, the first counts.
      {"repeated night", konfig("taeglich", 7, 1, "02:30"), utc(2025y / October / 25, 1),
       utc(2025y / October / 26, 0, 30)},
      {"after the first of two", konfig("taeglich", 7, 1, "02:30"), utc(2025y / October / 26, 0, 30),
       utc(2025y / October / 27, 1, 30)},
      // Monday 2 June 2025 02:00 CEST exactly: the next Monday.
      {"weekly at the reference", konfig("woechentlich", 1, 1, "02:00"), utc(2025y / June / 2, 0),
       utc(2025y / June / 9, 0)},
      {"weekly on Sunday", konfig("woechentlich", 7, 1, "2:0"), utc(2025y / June / 2, 0), utc(2025y / June / 8, 0)},
      // 15 January 03:00 CET: the 15th of the next month.
      {"monthly after the time", konfig("monatlich", 7, 15, "02:00"), utc(2025y / January / 15, 2),
       utc(2025y / February / 15, 1)},
      {"monthly before the time", konfig("monatlich", 7, 15, "02:00"), utc(2025y / January / 15, 0, 59),
       utc(2025y / January / 15, 1)},
      {"other frequency is monthly", konfig("Taeglich", 7, 3, "04:00"), utc(2025y / January / 1, 0),
       utc(2025y / January / 3, 3)},
      {"months without the day", konfig("monatlich", 7, 31, "02:00"), utc(2025y / April / 1, 0),
       utc(2025y / May / 31, 0)},
      {"no such weekday", konfig("woechentlich", 0, 1, "02:00"), utc(2025y / April / 1, 0), std::nullopt},
      {"no such day", konfig("monatlich", 7, 32, "02:00"), utc(2025y / April / 1, 0), std::nullopt},
      {"unreadable time", konfig("taeglich", 7, 1, "24:00"), utc(2025y / April / 1, 0), std::nullopt},
  };
  for (const auto& f : faelle) {
    const auto n = naechster_lauf(f.k, f.referenz);
    // On failure the instant is shown in seconds since the epoch.
    EXPECT_EQ(n, f.erwartet) << f.name << ": "
                             << (n ? std::to_string(n->time_since_epoch().count()) : std::string("none"));
  }
}

}  // namespace
}  // namespace kv::systemsicherung
