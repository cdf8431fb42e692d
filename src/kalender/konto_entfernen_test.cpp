// A removed mail account leaves the calendar: its calendars, events, token
// and pause mark go, the file and the planned reminders follow; the other
// accounts keep their data in their order.
#include "kalender/konto_entfernen.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "kalender/cache_datei.hpp"
#include "kalender/zeitzone.hpp"
#include "testing/hilfen.hpp"

namespace kv::kalender {
namespace {

using namespace std::chrono;

// Ten minutes before 15:00 the reminder is due at 14:50, still ahead of the test's clock.
Termin entfernen_termin(std::string id, std::string konto) {
  Termin t;
  t.id = std::move(id);
  t.kontoId = std::move(konto);
  t.titel = t.id;
  t.start = "2026-03-28T15:00:00";
  t.ende = t.start;
  t.erinnerungMin = 10;
  return t;
}

KalenderKonto entfernen_konto(std::string konto, std::string name) {
  KalenderKonto k;
  k.kontoId = std::move(konto);
  k.anzeigename = std::move(name);
  // Reads the fields of k, because both parameters have been moved from by now.
  k.kalender.push_back({"kal-" + k.anzeigename, k.kontoId, k.anzeigename, std::nullopt, true, true});
  return k;
}

TEST(KalenderKontoEntfernen, DropsOnlyTheAccountsDataAndPlansAnew) {
  testing::TempOrdner o;
  framework::HeadlessApp app(o.pfad());
  KalenderZustand z;
  z.app = &app;
  // Noon on the day of the events, so every reminder lies in the future and none is missing merely
  // because it is past.
  const auto jetzt = lokal_nach_utc(LokaleZeit(local_days(2026y / March / 28)) + hours(12), lokale_zone());
  z.uhr = [jetzt] { return system_clock::time_point(jetzt); };
  std::vector<GeplanteErinnerung> geplant;
  // Each new plan replaces the last, so geplant shows what the latest call handed over.
  z.erinnerungsEmpfaenger = [&](std::vector<GeplanteErinnerung> l) { geplant = std::move(l); };
  z.daten.version = 1;
  // k1 stands twice, with k2 between: both entries must go, and k2 and k3 must keep their order.
  z.daten.konten = {entfernen_konto("k1", "A"), entfernen_konto("k2", "B"), entfernen_konto("k1", "C"),
                    entfernen_konto("k3", "D")};
  z.daten.termine = {entfernen_termin("t1", "k1"), entfernen_termin("t2", "k2"), entfernen_termin("t3", "k1"),
                     entfernen_termin("t4", "k3")};
  // The key is the event's id, an @ and its start; it marks the reminder of t1 as shown.
  z.daten.gemeldet = {"t1@2026-03-28T15:00:00"};
  z.cache = {{"k1", "token-1"}, {"k2", "token-2"}};
  z.pausiert = {"k1", "k2"};

  // "k" is the beginning of every id here, so a comparison by prefix would empty the calendar.
  kalender_konto_entfernen(z, "k");  // ids compare exactly: nothing goes
  EXPECT_EQ(z.daten.termine.size(), 4u);
  EXPECT_EQ(geplant.size(), 3u);  // t1 was shown already

  kalender_konto_entfernen(z, "k1");
  EXPECT_EQ(z.daten.konten, (std::vector<KalenderKonto>{entfernen_konto("k2", "B"), entfernen_konto("k3", "D")}));
  EXPECT_EQ(z.daten.termine, (std::vector<Termin>{entfernen_termin("t2", "k2"), entfernen_termin("t4", "k3")}));
  // The key outlives its event: t1 is gone, its mark stays.
  EXPECT_EQ(z.daten.gemeldet, std::vector<std::string>{"t1@2026-03-28T15:00:00"});
  EXPECT_EQ(z.cache, nlohmann::json({{"k2", "token-2"}}));
  EXPECT_EQ(z.pausiert, std::set<std::string>{"k2"});
  ASSERT_EQ(geplant.size(), 2u);
  EXPECT_EQ(geplant[0].schluessel, "t2@2026-03-28T15:00:00");
  EXPECT_EQ(geplant[1].schluessel, "t4@2026-03-28T15:00:00");
  // The file must hold the state after the removal, not the one before.
  EXPECT_EQ(kalender_cache_laden(o.pfad()), z.daten);
}

}  // namespace
}  // namespace kv::kalender
