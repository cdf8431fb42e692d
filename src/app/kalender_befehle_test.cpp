// The calendar's window command through the dispatcher, on the headless back
// end: when it syncs first, when it answers from the cache, when it fetches
// the period directly, and how it reads the period.
#include "app/kalender_befehle.hpp"

#include <gtest/gtest.h>

#include <shared_mutex>

#include "app/app_state.hpp"
#include "framework/headless.hpp"
#include "kalender/zustand.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::app {
namespace {

using nlohmann::json;
using testing::HeadlessAnwendung;
using namespace std::chrono;

// Builds one event from its id and its start and end as local times without an offset. The other
// fields are the same for each event, so within this test the id and the times alone tell events
// apart.
kalender::Termin termin(std::string id, std::string start, std::string ende) {
  kalender::Termin t;
  t.id = std::move(id);
  t.kontoId = "k1";
  t.kalenderId = "/cal/";
  t.start = std::move(start);
  t.ende = std::move(ende);
  t.zeitzone = "Europe/Zurich";
  return t;
}

// A cache of the window February to June 2026 with one unsupported account
// and three events around 12 March, as of `stand`.
kalender::Cache cache(std::optional<std::string> stand) {
  // The empty cache of a case without `stand` is a default-constructed one and doesn't come from
  // here, so each cache built here has an account and events.
  kalender::Cache c;
  c.version = 1;
  c.stand = std::move(stand);
  c.zeitzone = "Europe/Zurich";
  // A sync at this test's clock, 10 March 2026, yields the same bounds, 1 February to 1 July.
  // Synced and cached answers therefore expect equal `fensterVon` and `fensterBis`, and differ in
  // `stand`, events and accounts.
  c.fensterVon = "2026-02-01T00:00:00";
  c.fensterBis = "2026-07-01T00:00:00";
  c.konten = {{"k1", "Anna", "anna@gmail.com", "gmail", "#2563eb", false, {}, std::nullopt}};
  // The neighbours pin both edges of the period 12 to 13 March: "davor" ends at the very moment it
  // starts, "danach" starts at the very moment it ends, and neither may be answered. Only "drin"
  // overlaps it.
  c.termine = {termin("davor", "2026-03-11T23:00:00", "2026-03-12T00:00:00"),
               termin("drin", "2026-03-12T09:00:00", "2026-03-12T10:00:00"),
               termin("danach", "2026-03-13T00:00:00", "2026-03-13T01:00:00")};
  return c;
}

// Runs a table of cases against one application. Each case sets the vault state and the cache,
// calls the command, and compares key order, event ids, account count, the remaining fields and
// the number of sync events. Unreadable periods follow at the end. The cases share the application
// and its event log, so each one must set everything it depends on.
TEST(KalenderBefehle, TheWindowCommandSyncsWhenStaleAnswersFromTheCacheOrFetchesThePeriod) {
  kv::testing::Umgebung tz("TZ", "Europe/Zurich");
  kv::testing::TempOrdner o;
  HeadlessAnwendung a(o.pfad());
  auto& z = *a.state->kalender;
  // In March before the clocks change Zurich is one hour ahead of UTC, so 11:00 UTC is 12:00
  // there. The `stand` values of the table are in UTC and have to be compared with 11:00.
  const auto jetzt = sys_days(2026y / March / 10) + 11h;  // 12:00 in Zurich
  // The clock is fixed so that the age of a cache doesn't depend on when the test runs: 10:59:30
  // is 30 seconds old and still fresh, 10:58:00 is 120 seconds old and stale.
  z.uhr = [jetzt] { return system_clock::time_point(jetzt); };
  // The same moment as `jetzt`, written as a sync stores it. An answer with this `stand` can only
  // come from a sync made during the case, since no cache in the table starts with it.
  const std::string STAND = "2026-03-10T11:00:00Z";

  // `offen` decides whether the server may be asked at all: with a locked vault neither `neuLaden`
  // nor a period outside the window leads past the cache. `sync` stands for one event and an
  // answer without accounts; a direct fetch shows as `ausCache` false with `sync` false.
  struct Fall {
    const char* name;
    bool offen;
    std::optional<std::string> stand;  // none: the cache is empty
    std::string von, bis;
    bool neuLaden;
    bool sync;
    json antwort;  // without konten and termine
    std::vector<std::string> termine;
  } faelle[] = {
      {"vault locked, cache empty", false, std::nullopt, "2026-03-12", "2026-03-13", false, false,
       {{"stand", nullptr}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", ""}, {"fensterBis", ""}, {"ausCache", true}},
       {}},
      {"30 seconds old", true, "2026-03-10T10:59:30Z", "2026-03-12", "2026-03-13T00:00", false, false,
       {{"stand", "2026-03-10T10:59:30Z"}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {"drin"}},
      {"a stand in the future is fresh", true, "2026-03-10T11:05:00Z", "2026-03-12", "2026-03-13", false, false,
       {{"stand", "2026-03-10T11:05:00Z"}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {"drin"}},
      // The sync runs against a vault without accounts: the cache becomes empty, with the window of today.
      {"120 seconds old", true, "2026-03-10T10:58:00Z", "2026-03-12", "2026-03-13", false, true,
       {{"stand", STAND}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {}},
      {"reload asked", true, "2026-03-10T10:59:30Z", "2026-03-12", "2026-03-13", true, true,
       {{"stand", STAND}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {}},
      {"reload asked, vault locked", false, "2026-03-10T10:00:00Z", "2026-03-12", "2026-03-13", true, false,
       {{"stand", "2026-03-10T10:00:00Z"}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {"drin"}},
      {"outside the window", true, "2026-03-10T10:59:30Z", "2027-06-01", "2027-07-01", false, false,
       {{"stand", nullptr}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2027-06-01T00:00:00"},
        {"fensterBis", "2027-07-01T00:00:00"}, {"ausCache", false}},
       {}},
      {"outside the window, vault locked", false, "2026-03-10T10:59:30Z", "2027-06-01", "2027-07-01", false, false,
       {{"stand", "2026-03-10T10:59:30Z"}, {"zeitzone", "Europe/Zurich"}, {"fensterVon", "2026-02-01T00:00:00"},
        {"fensterBis", "2026-07-01T00:00:00"}, {"ausCache", true}},
       {}},
  };
  // Counts over the whole log, which keeps growing from case to case, so a case has to compare the
  // count before its call with the one after it.
  auto syncs = [&] {
    int n = 0;
    for (const auto& e : a.app.ereignisse()) n += e.name == "kalender-aktualisiert";
    return n;
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    {
      // The lock covers only the exchange of the vault state and is released at the end of the
      // block, before the command is called.
      std::lock_guard lock(a.state->tresor->mutex);
      if (f.offen) {
        tresor::TresorOffen t;
        // The new vault holds no mail accounts, which is why a sync leaves no accounts and no
        // events in the cache.
        t.db = tresor::kdbx::new_database("Root", tresor::kdbx::test::at(1600000000));
        a.state->tresor->zustand = std::move(t);
      } else {
        a.state->tresor->zustand = tresor::TresorGesperrt{};
      }
    }
    // Kept as a copy because the cache itself may be replaced by the call; the account count and
    // the final comparison need the state from before.
    const kalender::Cache vorher = f.stand ? cache(f.stand) : kalender::Cache{};
    {
      // Writing the cache takes the lock exclusively; the check after the call only reads and
      // takes it shared.
      std::unique_lock lock(z.daten_lock);
      z.daten = vorher;
    }
    const int syncs_vorher = syncs();
    // The ordered form of the answer is kept first, since the order of its keys is part of what is
    // checked.
    auto geordnet = framework::json_wert(
        a.rufen("kalender_termine", {{"von", f.von}, {"bis", f.bis}, {"neuLaden", f.neuLaden}}).wert);
    ASSERT_TRUE(geordnet.is_object()) << geordnet.dump();
    std::vector<std::string> schluessel, termine;
    for (const auto& [k, v] : geordnet.items()) schluessel.push_back(k);
    // Going through text turns the ordered value into a plain `json`, whose objects compare
    // without regard to key order, so the table may list its fields freely.
    json antwort = json::parse(geordnet.dump());
    EXPECT_EQ(schluessel, (std::vector<std::string>{"konten", "termine", "stand", "zeitzone", "fensterVon", "fensterBis",
                                                    "ausCache"}));
    for (const auto& t : antwort["termine"]) termine.push_back(t["id"]);
    EXPECT_EQ(termine, f.termine);
    // A direct fetch still lists the account of the cache: "outside the window" expects one
    // account but no events. Only a sync, or a cache that was empty before, gives none.
    EXPECT_EQ(antwort["konten"].size(), f.sync ? 0u : vorher.konten.size());
    // Both lists were checked above and are left out of the table's `antwort`, so they must go
    // before the objects are compared.
    antwort.erase("konten");
    antwort.erase("termine");
    EXPECT_EQ(antwort, f.antwort);
    EXPECT_EQ(syncs() - syncs_vorher, f.sync ? 1 : 0);
    if (!f.sync) {
      std::shared_lock lock(z.daten_lock);
      EXPECT_TRUE(z.daten == vorher);  // a direct fetch leaves the cache alone
    }
  }

  // The period is read leniently as a date or a date-time; "von" is checked first.
  struct Lesen {
    // The second row has both ends wrong and expects the message for `von`; the third has only
    // `bis` wrong, which shows that a good `von` lets the check go on.
    const char* von;
    const char* bis;
    const char* fehler;
  } lesen[] = {{"01.03.2026", "2026-03-02", "von ungültig"},
               {"01.03.2026", "x", "von ungültig"},
               {"2026-03-01", "morgen", "bis ungültig"}};
  // These calls run with what the last case left behind, a locked vault and a filled cache, so a
  // bad period is refused even when no server could be asked.
  for (const auto& l : lesen) {
    auto antwort = HeadlessAnwendung::wert(a.rufen("kalender_termine", {{"von", l.von}, {"bis", l.bis}, {"neuLaden", false}}));
    EXPECT_EQ(antwort.value("message", ""), l.fehler) << antwort.dump();
  }
}

}  // namespace
}  // namespace kv::app
