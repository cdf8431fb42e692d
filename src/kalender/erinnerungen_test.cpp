// Reminders: due once per key, also after a restart; never for declined,
// cancelled or missed events; the planning for a receiver.
#include "kalender/erinnerungen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "basis/sprache.hpp"
#include "framework/headless.hpp"
#include "kalender/cache_datei.hpp"
#include "kalender/zeitzone.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::kalender {
namespace {

using namespace std::chrono;

// End equals start and the place is fixed, so the tests vary just the id, the start and the
// reminder minutes.
Termin erinnernd(std::string id, std::string start, std::optional<std::uint32_t> min) {
  Termin t;
  t.id = std::move(id);
  t.titel = "T " + t.id;
  t.start = std::move(start);
  t.ende = t.start;
  t.erinnerungMin = min;
  t.ort = "Raum 2";
  return t;
}

// Local time in March 2026: um(2, 9, 44) is 2026-03-02T09:44:00.
LokaleZeit um(int tag, int h, int m) { return LokaleZeit(local_days(2026y / March / tag)) + hours(h) + minutes(m); }

TEST(KalenderErinnerungen, DueOncePerKeyAlsoAcrossARestart) {
  sprache_einstellen("de");
  testing::TempOrdner o;
  framework::HeadlessApp app(o.pfad());
  KalenderZustand z;
  z.app = &app;
  z.daten.version = 1;
  // The declined and the cancelled event share start and minutes with "a", which does get
  // reported, so their state alone keeps them out.
  Termin abgelehnt = erinnernd("abgelehnt", "2026-03-02T10:00:00", 15);
  abgelehnt.meinStatus = "abgelehnt";
  Termin abgesagt = erinnernd("abgesagt", "2026-03-02T10:00:00", 15);
  abgesagt.abgesagt = true;
  // Sixty minutes before midnight of the 3rd is 23:00 on the 2nd, the time of the last step below.
  Termin ganz = erinnernd("ganz", "2026-03-03T00:00:00", 60);
  ganz.ganztaegig = true;
  // "a" is due from 09:45 until 10:00 and "d" from 09:50 until 09:55. "b" has its reminder time at
  // the start, which leaves no time span for a tick to hit, "c" has no reminder, and the span of
  // "vorbei" ended at 09:30, before the first step.
  z.daten.termine = {erinnernd("a", "2026-03-02T10:00:00", 15), erinnernd("b", "2026-03-02T10:00:00", 0),
                     erinnernd("c", "2026-03-02T10:00:00", std::nullopt), abgelehnt, abgesagt,
                     erinnernd("vorbei", "2026-03-02T09:30:00", 30), ganz, erinnernd("d", "2026-03-02T09:55:00", 5)};
  // At 09:44 nothing is due yet; at 09:50 "a" and "d" are, the latter exactly on its first second;
  // at 09:59 "a" is already recorded and "d" has started; at 23:00 the all-day event follows.
  struct Schritt {
    LokaleZeit jetzt;
    std::size_t neu;
  } schritte[] = {{um(2, 9, 44), 0}, {um(2, 9, 50), 2}, {um(2, 9, 59), 0}, {um(2, 23, 0), 1}};
  for (const auto& s : schritte) EXPECT_EQ(erinnerungen_pruefen(z, s.jetzt), s.neu) << zeit_text(s.jetzt);
  const auto meldungen = app.benachrichtigungen();
  ASSERT_EQ(meldungen.size(), 3u);
  // Within one tick the notifications follow the order of the event list, so "a" comes before "d".
  EXPECT_EQ(meldungen[0], (std::pair<std::string, std::string>{"\U0001F4C5 T a", "Um 10:00 · Raum 2"}));
  EXPECT_EQ(meldungen[1].first, "\U0001F4C5 T d");
  EXPECT_EQ(meldungen[2].second, "Heute, ganztägig");
  EXPECT_EQ(z.daten.gemeldet, (std::vector<std::string>{"a@2026-03-02T10:00:00", "d@2026-03-02T09:55:00",
                                                        "ganz@2026-03-03T00:00:00"}));
  // After a restart the file knows what was shown.
  KalenderZustand danach;
  danach.app = &app;
  danach.daten = kalender_cache_laden(o.pfad());
  EXPECT_EQ(danach.daten.gemeldet, z.daten.gemeldet);
  // At 09:52 both "a" and "d" are inside their spans again, so the keys read from the file are
  // what holds them back.
  EXPECT_EQ(erinnerungen_pruefen(danach, um(2, 9, 52)), 0u);
  EXPECT_EQ(app.benachrichtigungen().size(), 3u);
  sprache_einstellen("en");
  Termin ohne_ort = erinnernd("x", "2026-03-02T14:05:00", 5);
  // Without a place the text ends after the time, with no separator left over.
  ohne_ort.ort.clear();
  EXPECT_EQ(erinnerung_text(ohne_ort), "At 14:05");
  sprache_einstellen("de");
}

TEST(KalenderErinnerungen, PlanningHandsTheNext48HoursToTheReceiver) {
  // The zone is pinned because the "luecke" event needs the spring clock change of 2026-03-29.
  testing::Umgebung tz("TZ", "Europe/Zurich");
  KalenderZustand z;
  const auto jetzt = lokal_nach_utc(um(28, 12, 0), lokale_zone());
  z.uhr = [jetzt] { return system_clock::time_point(jetzt); };
  Cache c;
  // With the clock at 12:00 on the 28th the horizon is 12:00 on the 30th: "spaet" lies exactly on
  // it and "drueber" one second beyond. "luecke" would remind at 02:30, an hour that day does not
  // have. "gemeldet" would remind at 13:55 but its key is already recorded. "spaet" is listed
  // before "frueh" so that the result shows the sorting.
  c.termine = {erinnernd("spaet", "2026-03-30T12:00:00", 0), erinnernd("luecke", "2026-03-29T02:45:00", 15),
               erinnernd("frueh", "2026-03-28T13:00:00", 30), erinnernd("drueber", "2026-03-30T12:00:01", 0),
               erinnernd("gemeldet", "2026-03-28T14:00:00", 5)};
  c.gemeldet = {"gemeldet@2026-03-28T14:00:00"};
  erinnerungen_planen(z, c);  // no receiver: nothing happens
  std::vector<GeplanteErinnerung> bekommen;
  z.erinnerungsEmpfaenger = [&](std::vector<GeplanteErinnerung> l) { bekommen = std::move(l); };
  erinnerungen_planen(z, c);
  ASSERT_EQ(bekommen.size(), 2u);
  EXPECT_EQ(bekommen[0].schluessel, "frueh@2026-03-28T13:00:00");
  // The time handed over is that of the reminder, 13:00 less 30 minutes, and not the event's
  // start.
  EXPECT_EQ(bekommen[0].zeitMs, duration_cast<milliseconds>((jetzt + 30min).time_since_epoch()).count());
  EXPECT_EQ(bekommen[1].schluessel, "spaet@2026-03-30T12:00:00");
  // An empty plan is still delivered, which lets the receiver replace an earlier one.
  erinnerungen_planen(z, Cache{});
  EXPECT_TRUE(bekommen.empty());
}

TEST(KalenderErinnerungen, TheTaskShowsADueReminderOnceAndSyncsEveryTenthTickOnlyWhileTheVaultIsOpen) {
  sprache_einstellen("de");
  testing::Umgebung tz("TZ", "Europe/Zurich");
  for (bool offen : {true, false}) {
    SCOPED_TRACE(offen ? "vault open" : "vault locked");
    testing::TempOrdner o;
    framework::HeadlessApp app(o.pfad());
    auto z = std::make_shared<KalenderZustand>();
    z->app = &app;
    z->tresor = std::make_shared<tresor::TresorHalter>();
    // The holder counts as locked as constructed; a TresorOffen in its zustand makes it open.
    if (offen) {
      tresor::TresorOffen t;
      t.db = tresor::kdbx::new_database("Root", tresor::kdbx::test::at(1600000000));
      z->tresor->zustand = std::move(t);
    }
    // Every tick reads the clock once: the count of readings counts the ticks.
    auto ablesungen = std::make_shared<std::atomic<int>>(0);
    // The clock stands still at 09:50, inside the span of "a", so each tick finds it due and just
    // the recorded key prevents a repeat.
    const auto jetzt = lokal_nach_utc(um(2, 9, 50), lokale_zone());
    z->uhr = [jetzt, ablesungen] {
      ++*ablesungen;
      return system_clock::time_point(jetzt);
    };
    z->daten.version = 1;
    z->daten.termine = {erinnernd("a", "2026-03-02T10:00:00", 15)};
    auto aufgabe = erinnerungen_aufgabe(z, milliseconds(5));
    auto synchronisiert = [&] {
      for (const auto& e : app.ereignisse())
        if (e.name == "kalender-aktualisiert") return true;
      return false;
    };
    // Waits at most about 20 seconds. The open run ends with the sync's event; the locked run lets
    // 25 ticks pass, so that the tenth and twentieth, which could have started a sync, are behind
    // it.
    for (int i = 0; i < 2000 && (offen ? !synchronisiert() : *ablesungen < 25); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    // The task is stopped and awaited before the results are read, so no further tick can change
    // them.
    aufgabe.abbrechen();
    aufgabe.warten();
    EXPECT_TRUE(runtime::Laufzeit::global().warten_bis_leer(seconds(30)));  // the sync task too
    EXPECT_GE(*ablesungen, 10);
    EXPECT_EQ(synchronisiert(), offen);
    {
      std::shared_lock lock(z->daten_lock);
      EXPECT_EQ(z->daten.stand.has_value(), offen);
    }
    // Shown on the first tick and never again, however many ticks followed.
    const auto meldungen = app.benachrichtigungen();
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0].first, "\U0001F4C5 T a");
  }
}

}  // namespace
}  // namespace kv::kalender
