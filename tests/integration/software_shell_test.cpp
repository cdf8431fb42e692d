// The software commands through the headless shell against the fake service:
// the catalogue under /client/ (page form, cache, failures), the argument
// rules, the local package records and the favourites in the personal area.
#include "dienst_hilfen.hpp"
#include "software_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;

constexpr const char* KATALOG_PFAD = "/client/software-katalog.json";

struct SoftwareUmfeld : kvtest::Umfeld {
  SoftwareUmfeld() : sh(shell()) { dienst.client_datei("software-katalog.json", kvtest::software_katalog(dienst.basis())); }
  void anmelden() {
    dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=100000"});
    ASSERT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  }
  kvtest::Shell sh;
};

TEST(SoftwareShell, CatalogueReachesThePageInTableOrderAndIsReusedForAnHour) {
  SoftwareUmfeld u;
  auto& sh = u.sh;
  auto erst = sh.rufen("software_katalog", {{"neu", false}});
  ASSERT_TRUE(erst.contains("ok")) << erst;
  // The line as the program wrote it keeps the catalogue's key order.
  const auto& zeile = sh.letzte_antwort;
  EXPECT_NE(zeile.find(R"({"ok":{"format":1,"erstellt":"2026-12-01T08:00:00Z","hinweis":"","kategorien":[)"), std::string::npos) << zeile;
  EXPECT_NE(zeile.find(R"("eula":false,"logo":null,"windows":null,"linux":{"flatpak":"org.gimp.GIMP")"), std::string::npos);
  EXPECT_EQ(zeile.find("unbekannt"), std::string::npos) << "a key no table lists stays behind";
  EXPECT_EQ(erst["ok"]["programme"].size(), 4u);
  EXPECT_EQ(sh.rufen("software_katalog", {{"neu", false}}), erst);
  EXPECT_EQ(u.dienst.anzahl(KATALOG_PFAD), 1u);
  EXPECT_EQ(sh.rufen("software_katalog", {{"neu", true}}), erst);
  EXPECT_EQ(u.dienst.anzahl(KATALOG_PFAD), 2u);
  // No sign-in and no other header of the account reaches the public document.
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad == KATALOG_PFAD) {
      EXPECT_EQ(m.kopf.count("authorization"), 0u);
      EXPECT_EQ(m.kopf.find("user-agent")->second, "Korvane-Download/" KV_VERSION);
    }
}

TEST(SoftwareShell, FailedFetchesNameTheirKindAndLeaveTheCachedCopyForLookups) {
  SoftwareUmfeld u;
  auto& sh = u.sh;
  ASSERT_TRUE(sh.rufen("software_katalog", {{"neu", true}}).contains("ok"));
  u.dienst.stoerung(KATALOG_PFAD, {.status = 404, .koerper = "weg"});
  EXPECT_EQ(sh.rufen("software_katalog", {{"neu", true}})["err"]["code"], "http");
  u.dienst.stoerung(KATALOG_PFAD, {.anzahl = -1, .trennen = true});
  auto netz = sh.rufen("software_katalog", {{"neu", true}});
  u.dienst.stoerungen_leeren(KATALOG_PFAD);
  EXPECT_EQ(netz["err"]["code"], "network") << netz;
  EXPECT_EQ(netz.dump().find("software-katalog.json"), std::string::npos) << "the address stays out of the text";
  u.dienst.client_datei("software-katalog.json", R"({"format":1})");
  EXPECT_EQ(sh.rufen("software_katalog", {{"neu", true}}),
            fehler("other", "Software-Liste unlesbar: error decoding response body"));
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  u.dienst.client_datei("software-katalog.json", R"({"format":1,"erstellt":"x","format":2})");
  EXPECT_EQ(sh.rufen("software_katalog", {{"neu", true}}),
            fehler("other", "Software list unreadable: error decoding response body"));
  // The first copy still answers lookups: a program found, ids differing in
  // case or by a blank not.
  EXPECT_EQ(sh.rufen("software_laden", {{"id", "7zip"}, {"ordner", (u.ordner.pfad() / "p").string()}}),
            fehler("other", "The vendor address doesn't respond today – please try again later."));
  EXPECT_EQ(sh.rufen("software_laden", {{"id", "Keepass"}, {"ordner", "/tmp"}}), fehler("not_found", "Not found: Keepass"));
  EXPECT_EQ(sh.rufen("software_laden", {{"id", "keepass "}, {"ordner", "/tmp"}}), fehler("not_found", "Not found: keepass "));
}

TEST(SoftwareShell, EveryArgumentIsRequiredWithItsJsonType) {
  SoftwareUmfeld u;
  auto& sh = u.sh;
  struct Fall {
    const char* befehl;
    Json args;
  };
  const Fall faelle[] = {
      {"software_katalog", Json::object()},
      {"software_katalog", {{"neu", "ja"}}},
      {"software_katalog", {{"neu", 1}}},
      {"software_status", {{"neu", nullptr}}},
      {"software_lokal", Json::object()},
      {"software_loeschen", {{"ordner", "/tmp"}}},
      {"software_laden", {{"id", "a"}}},
      {"software_installieren", {{"id", "a"}, {"ordner", 3}}},
      {"software_deinstallieren", Json::object()},
      {"software_aktualisieren", {{"ids", "a"}, {"ordner", "/tmp"}}},
      {"software_aktualisieren", {{"ids", {"a", 1}}, {"ordner", "/tmp"}}},
      {"software_favoriten_speichern", Json::object()},
      {"software_abbrechen", Json::object()},
  };
  for (const auto& f : faelle) {
    auto r = sh.rufen(f.befehl, f.args);
    ASSERT_TRUE(r.contains("err")) << f.befehl << " " << r;
    EXPECT_TRUE(r["err"].is_string()) << f.befehl << " " << r;  // the framework's argument text, before the body
  }
  EXPECT_EQ(u.dienst.anzahl(KATALOG_PFAD), 0u);
  // The commands without arguments answer their empty states.
  EXPECT_EQ(sh.rufen("software_aktionen"), Json({{"ok", Json::array()}}));
  EXPECT_EQ(sh.rufen("software_warteschlange"), OK_NULL);
  EXPECT_EQ(sh.rufen("software_aktualisieren_abbrechen"), OK_NULL);
  EXPECT_EQ(sh.rufen("software_aufraeumen"), OK_NULL);
  EXPECT_EQ(sh.rufen("software_abbrechen", {{"id", "nichts"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("software_aktualisieren", {{"ids", Json::array()}, {"ordner", "/tmp"}}),
            fehler("other", "Nichts zu aktualisieren."));
  auto ordner = sh.rufen("software_standard_ordner");
  EXPECT_TRUE(ordner["ok"].get<std::string>().ends_with("/Korvane-Software")) << ordner;
}

TEST(SoftwareShell, LocalRecordsAreListedAndOnlyValidNamesDeleted) {
  SoftwareUmfeld u;
  auto& sh = u.sh;
  const auto o = u.ordner.pfad() / "pakete";
  namespace d = kv::datei;
  std::filesystem::create_directories(o);
  ASSERT_TRUE(d::atomar_schreiben(o / "a.exe", "12345"));
  ASSERT_TRUE(d::atomar_schreiben(o / "a.exe.korvane.json",
                                  R"({"datei":"a.exe","pfad":"/x/a.exe","groesse":5,"id":"a","name":"A","version":"1",)"
                                  R"("sha256":"ab","geprueft":true,"hinweis":"h","neu":7})"));
  ASSERT_TRUE(d::atomar_schreiben(o / "b.zip.part", "12"));
  ASSERT_TRUE(d::atomar_schreiben(o / "c.msi", "1"));
  ASSERT_TRUE(d::atomar_schreiben(o / "c.msi.korvane.json", R"({"datei":"c.msi","pfad":"/x"})"));  // no groesse: unreadable
  auto r = sh.rufen("software_lokal", {{"ordner", o.string()}});
  EXPECT_EQ(sh.letzte_antwort,
            R"({"ok":[{"datei":"a.exe","groesse":5,"id":"a","name":"A","version":"1","sha256":"ab","geprueft":true,)"
            R"("hinweis":"h","unfertig":false},{"datei":"b.zip","groesse":2,"id":null,"name":null,"version":null,)"
            R"("sha256":null,"geprueft":false,"hinweis":null,"unfertig":true},{"datei":"c.msi","groesse":1,"id":null,)"
            R"("name":null,"version":null,"sha256":null,"geprueft":false,"hinweis":null,"unfertig":false}]})");
  for (const char* falsch : {".x", "a/b", "a b", ""})
    EXPECT_EQ(sh.rufen("software_loeschen", {{"ordner", o.string()}, {"datei", falsch}}),
              fehler("other", "Ungültiger Dateiname."))
        << falsch;
  ASSERT_TRUE(d::atomar_schreiben(o / "fehlt.exe.korvane.json", "{}"));
  EXPECT_EQ(sh.rufen("software_loeschen", {{"ordner", o.string()}, {"datei", "fehlt.exe"}})["err"]["code"], "io");
  EXPECT_TRUE(std::filesystem::exists(o / "fehlt.exe.korvane.json"));
  EXPECT_EQ(sh.rufen("software_loeschen", {{"ordner", o.string()}, {"datei", "a.exe"}}), OK_NULL);
  EXPECT_FALSE(std::filesystem::exists(o / "a.exe"));
  EXPECT_FALSE(std::filesystem::exists(o / "a.exe.korvane.json"));
  EXPECT_TRUE(std::filesystem::exists(o / "b.zip.part"));
  EXPECT_EQ(sh.rufen("software_lokal", {{"ordner", (o / "gibt-es-nicht").string()}}), Json({{"ok", Json::array()}}));
}

TEST(SoftwareShell, FavouritesAreStoredByteForByteAndReadBackAsStored) {
  SoftwareUmfeld u;
  u.anmelden();
  auto& sh = u.sh;
  auto& baum = u.dienst.baum();
  const std::string pfad = "/Persoenlich/Software/favoriten.json";
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", Json::array()}}));
  EXPECT_FALSE(baum.existiert("/Persoenlich/Software")) << "reading creates nothing";
  EXPECT_EQ(sh.rufen("software_favoriten_speichern", {{"ids", {"gimp", "a b", "7zip", "gimp", "c++"}}}), OK_NULL);
  EXPECT_EQ(baum.inhalt(pfad), "{\n  \"format\": 1,\n  \"ids\": [\n    \"gimp\",\n    \"7zip\",\n    \"c++\"\n  ]\n}");
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", {"gimp", "7zip", "c++"}}}));
  EXPECT_EQ(sh.rufen("software_favoriten_speichern", {{"ids", Json::array()}}), OK_NULL);
  EXPECT_EQ(baum.inhalt(pfad), "{\n  \"format\": 1,\n  \"ids\": []\n}");

  // 501 valid ids fail and write nothing; two of them invalid save 499.
  std::vector<std::string> viele;
  for (int i = 0; i < 501; ++i) viele.push_back("p" + std::to_string(i));
  EXPECT_EQ(sh.rufen("software_favoriten_speichern", {{"ids", viele}}), fehler("other", "Höchstens 500 Favoriten."));
  EXPECT_EQ(baum.inhalt(pfad), "{\n  \"format\": 1,\n  \"ids\": []\n}");
  viele[3] = "ü";
  viele[9] = std::string(129, 'x');
  EXPECT_EQ(sh.rufen("software_favoriten_speichern", {{"ids", viele}}), OK_NULL);
  EXPECT_EQ(sh.rufen("software_favoriten_lesen")["ok"].size(), 499u);

  // Another client's file: read as stored; format 7 is fine, a negative one
  // or a missing key is an empty list; 65,536 bytes are read, 65,537 are not.
  baum.datei(pfad, R"({"format":7,"ids":["A B","ü"]})");
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", {"A B", "ü"}}}));
  for (const char* leer : {R"({"format":-1,"ids":["a"]})", R"({"format":1})", "nicht json", R"({"format":1,"ids":[]} x)"}) {
    baum.datei(pfad, leer);
    EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", Json::array()}})) << leer;
  }
  const std::string kopf = R"({"format":1,"ids":["a"]})";
  baum.datei(pfad, kopf + std::string(65536 - kopf.size(), ' '));
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", {"a"}}}));
  baum.datei(pfad, kopf + std::string(65537 - kopf.size(), ' '));
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), fehler("other", "Favoriten-Datei ist zu gross."));
  baum.entfernen(pfad);
  baum.ordner(pfad);
  EXPECT_EQ(sh.rufen("software_favoriten_lesen"), Json({{"ok", Json::array()}})) << "a folder of that name";
}

}  // namespace
