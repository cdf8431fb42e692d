/*
 * Checks the due decision and the reading of the power supply with tables of named cases. The
 * first test uses a fixed Berlin schedule and a counting power callback, so it depends on neither
 * the real clock nor the machine's supplies. The second builds a small folder tree for each case
 * and lets stromquelle read it.
 */
#include "systemsicherung/pruefung.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "kalender/zeitzone.hpp"
#include "testing/hilfen.hpp"

namespace kv::systemsicherung {
namespace {

using namespace std::chrono;

sys_seconds utc(year_month_day tag, int stunde, int minute = 0, int sekunde = 0) {
  return sys_days(tag) + hours(stunde) + minutes(minute) + seconds(sekunde);
}

std::int64_t unix(sys_seconds t) { return t.time_since_epoch().count(); }

TEST(SystemsicherungPruefung, DueOnceAfterAMissedTimeAndNotAgainAfterAFailure) {
  auto* berlin = kalender::zone_suchen("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  Konfig k;
  k.aktiv = true;
  k.geraet = "pc";
  k.haeufigkeit = "taeglich";
  k.uhrzeit = "02:00";
  k.nurNetzteil = true;
  int gefragt = 0;
  Strom strom = Strom::Netz;
  // Counts its calls, so the test can tell whether the power was asked for as well as what came of
  // it.
  const auto netz = [&] {
    ++gefragt;
    return strom;
  };
  // 10 June 2025: 02:00 CEST is 00:00 UTC.
  const auto gestern_zwei = utc(2025y / June / 9, 0);
  const auto heute_zwei = utc(2025y / June / 10, 0);
  // This is 09:01:30 in Berlin, some seven hours after the missed run at 02:00.
  const auto start_neun = utc(2025y / June / 10, 7, 1, 30);
  struct Fall {
    const char* name;
    Verlauf v;
    bool laeuft;
    sys_seconds jetzt;
    bool erwartet;
  };
  // The history values stand in the order last success, last attempt, error text. After the
  // catch-up the reference is 07:01:30 UTC on 10 June, so the next run is 00:00 UTC on 11 June: a
  // minute later is too early, and that exact second is due. The two large numbers lie one second
  // beyond either end of the accepted calendar range, so the reference falls back to the success
  // or to the 40 days.
  const Fall faelle[] = {
      {"never run", {}, false, start_neun, true},
      {"caught up once", {unix(gestern_zwei), unix(gestern_zwei), std::nullopt, std::nullopt}, false, start_neun, true},
      {"after the catch-up run", {unix(start_neun), unix(start_neun), std::nullopt, std::nullopt}, false,
       start_neun + minutes(1), false},
      {"the next day at two", {unix(start_neun), unix(start_neun), std::nullopt, std::nullopt}, false,
       heute_zwei + days(1), true},
      {"a failure at two is not repeated", {unix(gestern_zwei), unix(heute_zwei), std::string("x"), std::nullopt}, false,
       heute_zwei + minutes(1), false},
      {"an action runs", {}, true, start_neun, false},
      {"only the success", {unix(heute_zwei), std::nullopt, std::nullopt, std::nullopt}, false, start_neun, false},
      {"an attempt outside the calendar", {unix(gestern_zwei), 253402300800, std::nullopt, std::nullopt}, false,
       start_neun, true},
      {"both outside the calendar", {-62135596801, 253402300800, std::nullopt, std::nullopt}, false, start_neun, true},
  };
  // The setting waits for mains here and the supply reports Netz, so power decides none of these
  // cases.
  for (const auto& f : faelle) EXPECT_EQ(lauf_faellig(k, f.v, f.laeuft, f.jetzt, berlin, netz), f.erwartet) << f.name;

  // Power is asked only when the run waits for mains and is otherwise due.
  gefragt = 0;
  strom = Strom::Akku;
  // An empty history makes the run due, so the battery alone causes the refusal, after one
  // question.
  EXPECT_FALSE(lauf_faellig(k, {}, false, start_neun, berlin, netz));
  EXPECT_EQ(gefragt, 1);
  k.nurNetzteil = false;
  // Without the mains condition the run goes ahead on battery, and the counter stays at 1 because
  // nobody asked.
  EXPECT_TRUE(lauf_faellig(k, {}, false, start_neun, berlin, netz));
  EXPECT_EQ(gefragt, 1);
  k.nurNetzteil = true;
  strom = Strom::Netz;
  EXPECT_TRUE(lauf_faellig(k, {}, false, start_neun, berlin, netz));
  // Switched off or not set up.
  Konfig aus = k;
  aus.aktiv = false;
  EXPECT_FALSE(lauf_faellig(aus, {}, false, start_neun, berlin, netz));
  Konfig ohne = k;
  // An empty device name means not set up, which blocks the run even with the schedule on.
  ohne.geraet.clear();
  EXPECT_FALSE(lauf_faellig(ohne, {}, false, start_neun, berlin, netz));
  EXPECT_EQ(referenz_zeit({}, start_neun), start_neun - days(40));
}

TEST(SystemsicherungPruefung, PowerSupplyFromTheSystemsFolder) {
  struct Geraet {
    const char* name;
    const char* typ;
    const char* online;  // nullptr: no such file
    const char* status;
  };
  struct Fall {
    const char* name;
    std::vector<Geraet> geraete;
    Strom erwartet;
  };
  // Each row pairs the supplies with the expected source. "charger on USB" shows that one online
  // supply is enough although the mains adapter reads "0"; "mains offline, no battery" shows that
  // Akku needs a battery.
  const std::vector<Fall> faelle = {
      {"none", {}, Strom::Netz},
      {"desktop", {{"AC", "Mains", "1", nullptr}}, Strom::Netz},
      {"laptop on mains", {{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, "Charging"}}, Strom::Netz},
      {"laptop on battery", {{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, "Discharging"}}, Strom::Akku},
      {"charger on USB", {{"AC", "Mains", "0", nullptr}, {"ucsi", "USB", "1", nullptr}, {"BAT0", "Battery", nullptr, "Charging"}},
       Strom::Netz},
      {"battery only, discharging", {{"BAT0", "Battery", nullptr, "Discharging"}}, Strom::Akku},
      {"battery only, unknown", {{"BAT0", "Battery", nullptr, "Unknown"}}, Strom::Netz},
      {"mains offline, no battery", {{"AC", "Mains", "0", nullptr}}, Strom::Netz},
  };
  for (const auto& f : faelle) {
    testing::TempOrdner ordner;
    for (const auto& g : f.geraete) {
      const auto d = ordner.pfad() / g.name;
      std::filesystem::create_directories(d);
      // The trailing newline imitates the system's files and makes the trimming in stromquelle
      // count.
      std::ofstream(d / "type") << g.typ << "\n";
      if (g.online) std::ofstream(d / "online") << g.online << "\n";
      if (g.status) std::ofstream(d / "status") << g.status << "\n";
    }
    EXPECT_EQ(stromquelle(ordner.pfad()), f.erwartet) << f.name;
  }
  // A folder that does not exist is treated as mains.
  EXPECT_EQ(stromquelle("/gibt/es/nicht"), Strom::Netz);
}

}  // namespace
}  // namespace kv::systemsicherung
