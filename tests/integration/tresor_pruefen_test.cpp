// The check search over the open vault and its backups against the fake
// service: hits, one event per source, markers for old keys, cancel.
#include <gtest/gtest.h>

#include "basis/sprache.hpp"
#include "tresor/pruefen.hpp"
#include "tresor/suche_abbruch.hpp"
#include "tresor_hilfen.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using GeordnetesJson = nlohmann::ordered_json;
using namespace std::chrono;

// Adds one entry stamped 1700000000. An empty title leaves the Title field unset instead of
// storing an empty one, which is how a test gets an entry that only its user name can match.
kdbx::Entry& eintrag(kdbx::Database& db, const kdbx::Uuid& gruppe, std::string_view titel, std::string_view nutzer,
                     std::string_view otp = "") {
  auto& e = kdbx::create_entry(*kdbx::find_group(db.root, gruppe), kdbx::test::at(1700000000));
  if (!titel.empty()) kdbx::set_field(e, "Title", titel, false);
  kdbx::set_field(e, "UserName", nutzer, false);
  kdbx::set_field(e, "otp", otp, true);
  return e;
}

// The default callback captures this and appends each event to ereignisse in the order reported. A
// test may assign another callback to melden, which must then do its own recording.
struct PruefSuche : TresorUmgebung {
  std::vector<GeordnetesJson> ereignisse;
  kv::tresor::PruefungMelden melden = [this](const GeordnetesJson& j) { ereignisse.push_back(j); };

  // The file name comes from zeit and so fixes the backup's place in the order. A master other
  // than the default encrypts the copy with a key the open vault does not have.
  void sicherung(local_seconds zeit, const kdbx::Database& db, std::string_view master = "Master Passwort 1") {
    auto bytes = *tresor_serialisieren(db, schluessel(master));
    ASSERT_TRUE(dienst->hochladen(kSicherungsOrdner, sicherung_dateiname(zeit, ""), bytes));
  }
};

TEST(TresorPruefen, FindsByTitleOrUserNameInEveryGroupWithTheirKeys) {
  kv::sprache_einstellen("de");
  PruefSuche u;
  auto& z = u.oeffnen(kdbx::new_database("Root", kdbx::test::at(1700000000)));
  z.db.settings.kdf = kdbx::test::tiny_kdf();
  const auto web = kdbx::create_group(z.db.root, "Web", kdbx::test::at(1)).uuid;
  const auto korb = kdbx::create_group(z.db.root, "Papierkorb", kdbx::test::at(1)).uuid;
  eintrag(z.db, web, "Stadtbücherei", "x");
  eintrag(z.db, web, "", "BÜCHERWURM");
  eintrag(z.db, korb, "Alte Bücher", "y", " KEY ");
  // The search text stands only in URL and Notes here, so this fifth entry must stay out of the
  // four hits expected below.
  auto& nur_url = eintrag(z.db, web, "Andere", "z");
  kdbx::set_field(nur_url, "URL", "https://buecher.example", false);
  kdbx::set_field(nur_url, "Notes", "bücher", false);
  // The history ends up with two versions, holding AAAA and BBBB, while the current key is only
  // blanks. Hence otpDa is false and verlaufOtp is 2.
  auto& verlauf = eintrag(z.db, web, "Bücherclub", "w", "AAAA");
  kdbx::copy_to_history(verlauf, z.db.meta);
  kdbx::set_field(verlauf, "otp", "BBBB", true);
  kdbx::copy_to_history(verlauf, z.db.meta);
  kdbx::set_field(verlauf, "otp", "   ", true);

  // Surrounding blanks don't count towards the minimum: " b " is one character long. Both refusals
  // come before any event, as the single event counted further down shows.
  for (const char* kurz : {" b ", ""}) {
    auto r = tresor_pruefen(u.h, kurz, u.melden);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Bitte mindestens 2 Zeichen eingeben.");
  }
  // Blanks are trimmed and case is ignored, for the umlaut too, so this matches "Stadtbücherei" as
  // well as "BÜCHERWURM".
  auto r = tresor_pruefen(u.h, " BÜCH ", u.melden);
  ASSERT_TRUE(r) << r.error().text;
  std::map<std::string, GeordnetesJson> nach_titel;
  for (const auto& t : *r) nach_titel[t.titel] = kv::tresor::pruef_treffer_json(t);
  // Checked before the lookups, because operator[] on the map would quietly add a missing title.
  ASSERT_EQ(nach_titel.size(), 4u);
  EXPECT_EQ(nach_titel["Alte Bücher"]["gruppe"], "Papierkorb");
  EXPECT_EQ(nach_titel["Alte Bücher"]["otpDa"], true);
  EXPECT_EQ(nach_titel[""]["gruppe"], "Web");  // found by its user name
  EXPECT_EQ(nach_titel["Bücherclub"]["otpDa"], false);
  EXPECT_EQ(nach_titel["Bücherclub"]["verlaufOtp"], 2);
  // 1700000000 is 22:13:20 UTC on that day; the seconds are dropped.
  EXPECT_EQ(nach_titel["Stadtbücherei"]["geaendert"], "14.11.2023 22:13");
  EXPECT_EQ(nach_titel["Stadtbücherei"]["quelle"], "");
  EXPECT_EQ(nach_titel["Stadtbücherei"]["id"].get<std::string>().size(), 36u);
  // The open vault is source 0 and is reported even when gesamt is 0.
  ASSERT_EQ(u.ereignisse.size(), 1u);  // no backups yet
  EXPECT_EQ(u.ereignisse[0]["geprueft"], 0);
  EXPECT_EQ(u.ereignisse[0]["gesamt"], 0);
  EXPECT_EQ(u.ereignisse[0]["treffer"].size(), 4u);

  u.h.zustand = kv::tresor::TresorGesperrt{};
  EXPECT_EQ(tresor_pruefen(u.h, "bü", u.melden).error().text, "Tresor ist gesperrt.");
}

TEST(TresorPruefen, BackupsNewestFirstWithMarkersDownloadFailuresAndCancel) {
  kv::sprache_einstellen("de");
  PruefSuche u;
  auto& z = u.oeffnen();
  eintrag(z.db, z.db.root.uuid, "Bank", "anna", "JBSW");
  kdbx::Database alt = z.db;
  const local_seconds t0 = local_days{year{2026} / 1 / 1} + hours{8};
  u.sicherung(t0 + hours{4}, alt);                       // 1: hit
  u.sicherung(t0 + hours{3}, alt);                       // 2: cannot be downloaded
  u.sicherung(t0 + hours{2}, alt, "Altes Passwort 1");   // 3: another key
  u.sicherung(t0 + hours{1}, alt);                       // 4: hit
  // One file request passes and the next fails: backup 1 arrives, backup 2 does not.
  u.fake.stoerung("/api/v2/user/files", {.status = 500, .koerper = "{}", .auslassen = 1});

  auto r = tresor_pruefen(u.h, "bank", u.melden);
  ASSERT_TRUE(r) << r.error().text;
  // One event for the open vault plus one for each of the four backups, so geprueft runs from 0 to
  // 4.
  ASSERT_EQ(u.ereignisse.size(), 5u);
  std::vector<std::size_t> anzahl;
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(u.ereignisse[k]["geprueft"], k);
    EXPECT_EQ(u.ereignisse[k]["gesamt"], 4);
    anzahl.push_back(u.ereignisse[k]["treffer"].size());
  }
  // A failed download still advances geprueft but adds no hit; a backup that the key doesn't open
  // adds one marker.
  EXPECT_EQ(anzahl, (std::vector<std::size_t>{1, 1, 0, 1, 1}));
  const GeordnetesJson marke = u.ereignisse[3]["treffer"][0];
  // The empty id tells a marker from a real entry.
  EXPECT_EQ(marke["id"], "");
  EXPECT_EQ(marke["titel"], "(Sicherung lässt sich nicht öffnen – älteres Master-Passwort?)");
  EXPECT_EQ(marke["quelleZeit"], "01.01.2026 10:00");
  // The result joins the events' hits in order, 1+1+0+1+1: index 0 is the vault, 1 the 12:00
  // backup, 2 the marker.
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[1].quelle, "Korvane-Tresor-20260101-120000.kdbx");
  EXPECT_EQ((*r)[1].quelle_zeit, "01.01.2026 12:00");
  EXPECT_EQ((*r)[2].id, "");

  // A cancel while the first backup is searched ends the run after it.
  u.ereignisse.clear();
  kv::tresor::suche_abbruch = true;  // wiped by the run's start
  u.melden = [&](const GeordnetesJson& j) {
    u.ereignisse.push_back(j);
    if (j["geprueft"] == 1) kv::tresor::suche_abbruch = true;
  };
  r = tresor_pruefen(u.h, "bank", u.melden);
  // A cancelled run still succeeds and returns what it had found: one hit from the vault and one
  // from the first backup.
  ASSERT_TRUE(r);
  ASSERT_EQ(u.ereignisse.size(), 2u);
  EXPECT_EQ(u.ereignisse.back()["geprueft"], 1);
  EXPECT_EQ(r->size(), 2u);

  u.abmelden();  // the backup list cannot be read
  u.ereignisse.clear();
  EXPECT_FALSE(tresor_pruefen(u.h, "bank", u.melden));
  // Not even the open vault's hits are reported, since the list is read before the first event.
  EXPECT_TRUE(u.ereignisse.empty());
}

}  // namespace
}  // namespace kvtest
