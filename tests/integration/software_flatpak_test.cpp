// The Linux road through the headless shell: Debian's flatpak (status, an
// empty list, a PATH without it) and a scripted flatpak that records its
// argument lists and LC_ALL, prints list lines, exit codes and error output
// as the test sets them, or hangs.
#include <signal.h>

#include <fstream>
#include <thread>

#include "dienst_hilfen.hpp"
#include "software_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using kvtest::fehler;
using kvtest::Json;
using kvtest::OK_NULL;
namespace fs = std::filesystem;


struct Geskriptet : kvtest::Umfeld {
  fs::path bin;
  explicit Geskriptet(bool skript = true) : bin(ordner.pfad() / "bin") {
    fs::create_directories(bin);
    if (skript) {
      EXPECT_TRUE(kv::datei::atomar_schreiben(bin / "flatpak", kvtest::FLATPAK_SKRIPT));
      fs::permissions(bin / "flatpak", fs::perms::owner_all);
    }
    // Only the tool's folder, with the programs the script needs (/bin is
    // /usr/bin here and holds Debian's flatpak).
    for (const char* p : {"dirname", "cat", "sleep"}) fs::create_symlink(fs::path("/usr/bin") / p, bin / p);
    umgebung.emplace_back("PATH", bin.string());
    umgebung.emplace_back("KORVANE_SOFTWARE_NACHMELDEN_MS", "20");
    dienst.client_datei("software-katalog.json", kvtest::software_katalog(dienst.basis()));
  }
  void datei(const std::string& name, const std::string& inhalt) { EXPECT_TRUE(kv::datei::atomar_schreiben(bin / name, inhalt)); }
  std::vector<std::string> aufrufe() {
    auto t = kv::datei::lesen(bin / "aufrufe");
    std::vector<std::string> out;
    std::istringstream in(t.value_or(""));
    for (std::string z; std::getline(in, z);) out.push_back(z);
    return out;
  }
  // Polls the actions until the id's one is no longer running.
  static Json warten_auf_ende(kvtest::Shell& sh, const std::string& id) {
    for (int i = 0; i < 400; ++i) {
      Json antwort = sh.rufen("software_aktionen");
      for (const auto& a : antwort["ok"])
        if (a["id"] == id && a["zustand"] != "laeuft") return a;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Json();
  }
};

TEST(SoftwareFlatpak, DebiansToolAnswersItsStatusAndAnEmptyList) {
  ASSERT_TRUE(fs::exists("/usr/bin/flatpak")) << "install it with: apt-get install flatpak";
  kvtest::Umfeld u;
  u.dienst.client_datei("software-katalog.json", kvtest::software_katalog(u.dienst.basis()));
  auto sh = u.shell();
  auto s = sh.rufen("software_flatpak_status");
  EXPECT_EQ(s["ok"]["vorhanden"], true) << s;
  EXPECT_TRUE(s["ok"]["version"].get<std::string>().starts_with("Flatpak 1.")) << s;
  EXPECT_EQ(sh.letzte_antwort.substr(0, 20), R"({"ok":{"vorhanden":t)");
  EXPECT_EQ(sh.rufen("software_status", {{"neu", true}}), Json({{"ok", Json::array()}}));
}

TEST(SoftwareFlatpak, WithoutTheToolTheListIsEmptyAndActionsGiveTheHint) {
  Geskriptet u(false);
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("software_flatpak_status"), Json({{"ok", {{"vorhanden", false}, {"version", ""}, {"flathub", false}}}}));
  EXPECT_EQ(sh.rufen("software_status", {{"neu", true}}), Json({{"ok", Json::array()}}));
  auto r = sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}});
  EXPECT_TRUE(r["err"]["message"].get<std::string>().starts_with("Flatpak ist auf diesem Rechner nicht installiert.")) << r;
  EXPECT_EQ(sh.rufen("software_aktionen"), Json({{"ok", Json::array()}})) << "nothing was started";
}

TEST(SoftwareFlatpak, InstallUpdateAndRemoveRunTheirArgumentListsInTheCLocale) {
  Geskriptet u;
  u.datei("remotes", "flathub\n");
  auto sh = u.shell();
  EXPECT_EQ(sh.rufen("software_flatpak_status"), Json({{"ok", {{"vorhanden", true}, {"version", "Flatpak 1.14.10"}, {"flathub", true}}}}));
  EXPECT_EQ(sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}}), OK_NULL);
  auto fertig = Geskriptet::warten_auf_ende(sh, "gimp");
  EXPECT_EQ(fertig, Json({{"id", "gimp"}, {"art", "installieren"}, {"zustand", "fertig"},
                          {"meldung", "Installiert – im Startmenü bzw. in der Programmübersicht zu finden."}}));
  auto status = sh.rufen("software_status", {{"neu", true}});
  EXPECT_EQ(status["ok"], Json::parse(R"([{"id":"gimp","version":"9.9","anzeigeName":"GIMP","schluessel":"org.gimp.GIMP",
    "hkcu":true,"msi":false,"uninstall":null,"quietUninstall":null,"update":null}])"));
  // Installing what is installed updates it in its scope; the message stays the install one.
  u.datei("liste", "org.gimp.GIMP\t2.0\tsystem\n");
  ASSERT_EQ(sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["zustand"], "fertig");
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  ASSERT_EQ(sh.rufen("software_deinstallieren", {{"id", "gimp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["meldung"], "Uninstalled.");
  EXPECT_EQ(sh.rufen("software_deinstallieren", {{"id", "gimp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["meldung"], "Nicht installiert.");

  std::vector<std::string> laeufe;
  for (const auto& z : u.aufrufe())
    if (!z.ends_with("|list --app --columns=application,version,installation") && !z.ends_with("|--version") &&
        !z.ends_with("|remotes --columns=name"))
      laeufe.push_back(z);
  const std::string remote = "C|remote-add --user --if-not-exists flathub https://dl.flathub.org/repo/flathub.flatpakrepo";
  EXPECT_EQ(laeufe, (std::vector<std::string>{remote, "C|install --user -y --noninteractive flathub org.gimp.GIMP", remote,
                                              "C|update --system -y --noninteractive org.gimp.GIMP",
                                              "C|uninstall --system -y --noninteractive org.gimp.GIMP"}));
  for (const auto& z : u.aufrufe()) EXPECT_TRUE(z.starts_with("C|")) << z;
}

TEST(SoftwareFlatpak, FailedRunsEndWithTheirLastErrorLineAndAreNeverTakenForNotInstalled) {
  Geskriptet u;
  auto sh = u.shell();
  // A list run that fails: the scan fails and nothing is cached.
  u.datei("code_list", "1");
  u.datei("fehler_list", "error: Kaputt 1\nerror: Datenbank gesperrt\n\n");
  EXPECT_EQ(sh.rufen("software_status", {{"neu", false}}), fehler("other", "Flatpak meldet: error: Datenbank gesperrt"));
  // A removal then ends with that text instead of "not installed".
  ASSERT_EQ(sh.rufen("software_deinstallieren", {{"id", "gimp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["meldung"], "Flatpak meldet: error: Datenbank gesperrt");
  fs::remove(u.bin / "code_list");
  u.datei("liste", "org.gimp.GIMP 2.10 user\n");
  // Fresh: the removal's status rounds may have cached a list meanwhile.
  EXPECT_EQ(sh.rufen("software_status", {{"neu", true}}),
            fehler("other", "Flatpak meldet: unlesbare Liste: org.gimp.GIMP 2.10 user"));
  u.datei("liste", "");
  EXPECT_EQ(sh.rufen("software_status", {{"neu", false}}), Json({{"ok", Json::array()}})) << "no failure was cached";
  // The remote cannot be set up: no install is tried.
  u.datei("code_remote-add", "3");
  ASSERT_EQ(sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["meldung"], "Flathub liess sich nicht einrichten: unbekannter Fehler");
  for (const auto& z : u.aufrufe()) EXPECT_FALSE(z.starts_with("C|install")) << z;
  fs::remove(u.bin / "code_remote-add");
  u.datei("code_install", "1");
  u.datei("fehler_install", std::string(500, 'x') + "\n");
  ASSERT_EQ(sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}}), OK_NULL);
  EXPECT_EQ(Geskriptet::warten_auf_ende(sh, "gimp")["meldung"], "Flatpak meldet: " + std::string(300, 'x'));
  // Catalogue refusals, checked before anything runs.
  EXPECT_EQ(sh.rufen("software_installieren", {{"id", "7zip"}, {"ordner", "/tmp"}}),
            fehler("other", "Für dieses Programm gibt es kein Linux-Paket."));
  EXPECT_EQ(sh.rufen("software_installieren", {{"id", "GIMP"}, {"ordner", "/tmp"}}), fehler("not_found", "Nicht gefunden: GIMP"));
}

TEST(SoftwareFlatpak, AHangingRunIsEndedWithEverythingItStarted) {
  Geskriptet u;
  u.umgebung.emplace_back("KORVANE_SOFTWARE_FLATPAK_MS", "1500");
  auto sh = u.shell();
  u.datei("haengt_list", "");
  EXPECT_EQ(sh.rufen("software_status", {{"neu", true}}),
            fehler("other", "Flatpak hat nach 20 Minuten nicht geantwortet – abgebrochen."));
  auto pid = kv::datei::lesen(u.bin / "pid_list");
  ASSERT_TRUE(pid);
  const pid_t p = std::stoi(*pid);
  bool weg = false;
  for (int i = 0; i < 100 && !weg; ++i) {
    weg = ::kill(p, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(weg) << "the tool's helper " << p << " still runs";
}

}  // namespace

namespace {

TEST(SoftwareFlatpak, TheQueueUpdatesOneAfterTheOtherAndReportsEveryStep) {
  Geskriptet u;
  auto sh = u.shell();
  const std::string ordner = (u.ordner.pfad() / "pakete").string();
  ASSERT_EQ(sh.rufen("software_aktualisieren", {{"ids", {"gimp", "fehlt", "gimp"}}, {"ordner", ordner}}), OK_NULL);
  EXPECT_EQ(sh.rufen("software_aktualisieren", {{"ids", {"keepass"}}, {"ordner", ordner}}),
            fehler("other", "Eine Aktualisierung läuft bereits."));
  Json ende;
  for (int i = 0; i < 400 && ende.is_null(); ++i) {
    auto w = sh.rufen("software_warteschlange")["ok"];
    if (w.is_object() && w["laeuft"] == false) ende = w;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(ende, Json::parse(R"({"ids":["gimp","fehlt"],"aktuell":null,"fertig":["gimp"],
    "fehler":[{"id":"fehlt","meldung":"Nicht gefunden: fehlt"}],"laeuft":false,"abbruch":false})"));
  // The three status rounds after the run, each with the empty id.
  std::vector<std::string> status, schlange;
  for (int i = 0; i < 400; ++i) {
    status.clear();
    schlange.clear();
    (void)sh.rufen("software_aktionen");
    for (const auto& z : sh.ereignis_zeilen) {
      auto e = Json::parse(z);
      if (e["event"] == "software-status") status.push_back(e["payload"].get<std::string>());
      if (e["event"] == "software-warteschlange") {
        auto& p = e["payload"];
        schlange.push_back(p["aktuell"].is_null() ? (p["laeuft"] == true ? "-" : "ende") : p["aktuell"].get<std::string>());
      }
    }
    if (status.size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(status, (std::vector<std::string>{"gimp", "", "", ""}));
  EXPECT_EQ(schlange, (std::vector<std::string>{"-", "gimp", "-", "fehlt", "-", "ende"}));
  // A stop after the end marks the finished state; a new run replaces it.
  EXPECT_EQ(sh.rufen("software_aktualisieren_abbrechen"), OK_NULL);
  EXPECT_EQ(sh.rufen("software_warteschlange")["ok"]["abbruch"], true);
  EXPECT_EQ(sh.rufen("software_aktualisieren", {{"ids", Json::array()}, {"ordner", ordner}}), fehler("other", "Nichts zu aktualisieren."));
  EXPECT_EQ(sh.rufen("software_aufraeumen"), OK_NULL);
  EXPECT_EQ(sh.rufen("software_warteschlange"), OK_NULL);
}

}  // namespace

namespace {

TEST(SoftwareFlatpak, MalformedFlatpakIdsInTheCatalogueAreRefusedBeforeAnythingRuns) {
  Geskriptet u;
  auto k = Json::parse(kvtest::software_katalog(u.dienst.basis()));
  k["programme"][0]["linux"]["flatpak"] = "org.gimp";
  k["programme"][1]["linux"]["flatpak"] = "a.b." + std::string(252, 'c');
  u.dienst.client_datei("software-katalog.json", k.dump());
  auto sh = u.shell();
  for (const char* id : {"gimp", "keepass"}) {
    EXPECT_EQ(sh.rufen("software_installieren", {{"id", id}, {"ordner", "/tmp"}}),
              fehler("other", "Ungültige Flatpak-Kennung im Katalog."))
        << id;
    EXPECT_EQ(sh.rufen("software_deinstallieren", {{"id", id}}), fehler("other", "Ungültige Flatpak-Kennung im Katalog."));
  }
  ASSERT_EQ(sh.rufen("sprache_setzen", {{"sprache", "en"}}), OK_NULL);
  EXPECT_EQ(sh.rufen("software_installieren", {{"id", "gimp"}, {"ordner", "/tmp"}}),
            fehler("other", "Invalid Flatpak ID in the catalogue."));
  for (const auto& z : u.aufrufe()) EXPECT_FALSE(z.find("install") != std::string::npos) << z;
  EXPECT_EQ(sh.rufen("software_aktionen"), Json({{"ok", Json::array()}}));
}

}  // namespace
