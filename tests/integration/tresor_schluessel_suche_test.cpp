// The key-file search against the fake service: candidates from picked
// places, the personal area and this device, tried against the vault and its
// backups; a hit opens the vault or names the backup and keeps its key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "basis/sprache.hpp"
#include "tresor/schluessel_suche.hpp"
#include "tresor/speichern.hpp"
#include "tresor/suche_abbruch.hpp"
#include "tresor/wiederherstellen.hpp"
#include "tresor_hilfen.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using GeordnetesJson = nlohmann::ordered_json;

TresorSchluessel mit_datei(const std::string& inhalt, std::string_view master = "Master Passwort 1") {
  TresorSchluessel s = schluessel(master);
  s.keyfile.emplace(inhalt.begin(), inhalt.end());
  return s;
}

void schreiben(const fs::path& p, const std::string& inhalt) { std::ofstream(p, std::ios::binary) << inhalt; }

struct SchluesselSuche : TresorUmgebung {
  std::vector<GeordnetesJson> ereignisse;
  kv::tresor::SucheMelden melden = [this](const GeordnetesJson& j) { ereignisse.push_back(j); };
  fs::path gewaehlt = ordner.pfad() / "gewaehlt";
  SchluesselSuche() {
    dienst->pruefen = false;  // vaults with other keys on purpose
    fs::create_directories(gewaehlt);
  }
  void server_vault(const TresorSchluessel& s) {
    ASSERT_TRUE(server_tresor_hochladen(*dienst, *tresor_serialisieren(kdbx::test::sample_database(), s)));
  }
};

// Each content is kept once, and no more than the 200 the search tries: the
// list never grows with the files offered.
TEST(TresorSchluesselSuche, PickedFoldersGiveAtMost200FilesOfTheRightSizeEachContentOnce) {
  kv::testing::TempOrdner o;
  for (int i = 0; i < 250; ++i) schreiben(o.pfad() / ("k" + std::to_string(1000 + i)), std::to_string(i));
  schreiben(o.pfad() / "a-leer", "");
  schreiben(o.pfad() / "a-gross", std::string(kv::tresor::kSchluesseldateiMax + 1, 'x'));
  schreiben(o.pfad() / "a-kopie", "249");  // the picked file's contents again
  ASSERT_EQ(::mkfifo((o.pfad() / "a-fifo").c_str(), 0600), 0);  // read with blocking, it would hold the search
  fs::create_directories(o.pfad() / "a-ordner");
  auto k = kv::tresor::schluessel_kandidaten_sammeln({(o.pfad() / "k1249").string(), (o.pfad() / "fehlt").string()},
                                                     {o.pfad().string(), (o.pfad() / "fehlt").string()});
  ASSERT_EQ(k.size(), 200u);
  EXPECT_EQ(k[0].name, "k1249");
  EXPECT_EQ(k[0].herkunft, o.pfad().string());
  EXPECT_EQ(k[1].name, "k1000");
  EXPECT_EQ(k[199].name, "k1198");

  // A second folder adds nothing once 200 are there; a first one of duplicates gives one.
  kv::testing::TempOrdner gleich;
  for (int i = 0; i < 5; ++i) schreiben(gleich.pfad() / ("d" + std::to_string(i)), "dasselbe");
  EXPECT_EQ(kv::tresor::schluessel_kandidaten_sammeln({}, {o.pfad().string(), gleich.pfad().string()}).size(), 200u);
  auto einer = kv::tresor::schluessel_kandidaten_sammeln({}, {gleich.pfad().string()});
  ASSERT_EQ(einer.size(), 1u);
  EXPECT_EQ(einer[0].name, "d0");
}

TEST(TresorSchluesselSuche, AKeyFileFoundOpensTheCurrentVault) {
  kv::sprache_einstellen("de");
  SchluesselSuche u;
  const std::string richtig = "die richtige Schluesseldatei";
  u.server_vault(mit_datei(richtig));
  schreiben(u.gewaehlt / "falsch.key", "falsch");
  schreiben(u.gewaehlt / "richtig.key", richtig);
  u.fake.baum().datei(std::string(kServerOrdner) + "/kopie.key", richtig);  // the same file again
  u.oeffnen();

  auto leer = kv::tresor::schluessel_suche_kern(u.h, {}, "", u.melden);
  EXPECT_EQ(leer.error().text, "Bitte das Master-Passwort eingeben.");
  EXPECT_TRUE(offen(u.h.zustand));  // not even locked

  auto kandidaten = kv::tresor::schluessel_kandidaten_sammeln({(u.gewaehlt / "richtig.key").string()}, {u.gewaehlt.string()});
  auto r = kv::tresor::schluessel_suche_kern(u.h, std::move(kandidaten), "Master Passwort 1", u.melden);
  ASSERT_TRUE(r) << r.error().text;
  // richtig.key (picked), falsch.key (folder), the server vault itself; the copies count once.
  EXPECT_EQ(kv::tresor::schluessel_suche_json(*r).dump(),
            GeordnetesJson({{"gefunden", true}, {"datei", "richtig.key"}, {"herkunft", u.gewaehlt.string()}, {"sicherung", nullptr},
                  {"geprueft", 2}, {"kandidaten", 3}})
                .dump());
  ASSERT_EQ(u.ereignisse.size(), 2u);
  EXPECT_EQ(u.ereignisse[1], GeordnetesJson({{"geprueft", 2}, {"gesamt", 4}}));
  ASSERT_TRUE(offen(u.h.zustand));
  EXPECT_TRUE(u.z().server_info);
  EXPECT_TRUE(fs::exists(u.lokal()));
}

// A hit opens as an unlock does: with the listing taken before the bytes
// tried (another device's save during the trials is merged, not overwritten)
// and with this device's unsaved changes merged in.
TEST(TresorSchluesselSuche, AHitOpensWithTheListingOfTheBytesTriedAndMergesUnsavedChanges) {
  kv::sprache_einstellen("de");
  SchluesselSuche u;
  const TresorSchluessel k = mit_datei("die richtige Schluesseldatei");
  u.server_vault(k);
  schreiben(u.gewaehlt / "richtig.key", "die richtige Schluesseldatei");
  kdbx::Database hier = kdbx::test::sample_database();
  eintrag_anlegen(hier, "Nie gespeichert");
  fs::create_directories(u.ungespeichert().parent_path());
  schreiben(u.ungespeichert(), std::string(kdbx::as_text(*tresor_serialisieren(hier, k))));
  kdbx::Database dort = kdbx::test::sample_database();
  eintrag_anlegen(dort, "Anderes Gerät");
  const std::string anderswo(kdbx::as_text(*tresor_serialisieren(dort, k)));
  bool gespeichert = false;
  u.melden = [&](const GeordnetesJson&) {
    if (!std::exchange(gespeichert, true))
      u.fake.baum().datei(std::string(kServerOrdner) + "/" + std::string(kTresorName), anderswo);
  };

  auto r = kv::tresor::schluessel_suche_kern(u.h, kv::tresor::schluessel_kandidaten_sammeln({(u.gewaehlt / "richtig.key").string()}, {}),
                                             "Master Passwort 1", u.melden);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->gefunden);
  ASSERT_TRUE(offen(u.h.zustand));
  EXPECT_NE(titel_von(u.z().db).find("Nie gespeichert;"), std::string::npos);
  EXPECT_FALSE(fs::exists(u.ungespeichert()));
  ASSERT_TRUE(kv::tresor::tresor_speichern(u.h));
  auto server = tresor_entschluesseln(kdbx::as_bytes(*u.server()), k);
  ASSERT_TRUE(server);
  EXPECT_NE(titel_von(*server).find("Anderes Gerät;"), std::string::npos) << titel_von(*server);
  EXPECT_NE(titel_von(*server).find("Nie gespeichert;"), std::string::npos) << titel_von(*server);
}

TEST(TresorSchluesselSuche, AHitOnABackupKeepsItsKeyForTheRestoreAndCancelLeavesTheVaultLocked) {
  kv::sprache_einstellen("de");
  SchluesselSuche u;
  u.server_vault(mit_datei("nirgends zu finden"));
  const std::string alt = "alte Schluesseldatei";
  const std::string name = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(1), "");
  ASSERT_TRUE(u.dienst->hochladen(kSicherungsOrdner, name,
                                  *tresor_serialisieren(kdbx::test::sample_database(), mit_datei(alt))));
  schreiben(u.gewaehlt / "alt.key", alt);
  u.oeffnen();

  auto r = kv::tresor::schluessel_suche_kern(u.h, kv::tresor::schluessel_kandidaten_sammeln({}, {u.gewaehlt.string()}),
                                             "Master Passwort 1", u.melden);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->gefunden);
  EXPECT_EQ(r->sicherung, name);
  EXPECT_EQ(r->datei, "alt.key");
  EXPECT_FALSE(offen(u.h.zustand));  // nothing restored
  const std::string server_vorher = *u.server();

  // The restore with the same password uses the found key; the key file is gone.
  fs::remove(u.gewaehlt / "alt.key");
  auto s = kv::tresor::tresor_sicherung_einsetzen(u.h, name, "Master Passwort 1", std::nullopt);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_TRUE(s->open);
  EXPECT_NE(*u.server(), server_vorher);

  // A cancel before a trial ends the search; the vault stays locked.
  u.melden = [](const GeordnetesJson&) { kv::tresor::suche_abbruch = true; };
  auto abbruch = kv::tresor::schluessel_suche_kern(u.h, {}, "Master Passwort 1", u.melden);
  ASSERT_FALSE(abbruch);
  EXPECT_EQ(abbruch.error().text, "Suche abgebrochen.");
  EXPECT_FALSE(offen(u.h.zustand));
  EXPECT_FALSE(u.h.gefunden);
}

}  // namespace
}  // namespace kvtest
