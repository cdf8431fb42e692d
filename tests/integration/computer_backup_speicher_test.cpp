// The device repositories in the service's storage as the window application
// reaches them: restic through its rclone backend, and the local restic
// server for the helper, with real rclone and restic behind the service's
// WebDAV face; and the cloud backup's set-up through the headless shell (the
// vault entry, the repository, the read-me, the helper installed by the set-up
// mode through a stand-in elevation program, the settings and the protocol).
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "platform/prozess.hpp"
#include "rclone_peers.hpp"
#include "systemsicherung/einrichten_befehl.hpp"
#include "systemsicherung/restic_zugriff.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "testing/systemplatte.hpp"
#include "tresor_dienste_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using kv::systemsicherung::LokalerServer;
using kv::systemsicherung::restic_ausfuehren;
using kv::systemsicherung::restic_server_starten;
using kv::systemsicherung::SpeicherZugang;

class ComputerBackupSpeicher : public ::testing::Test {
 protected:
  ComputerBackupSpeicher() : dienst(c, "anna", "pw-anna") {
    auto z = kv::systemsicherung::passwort_verschleiern_sicherung("anna", kv::Geheim("pw-anna"), std::nullopt);
    EXPECT_TRUE(z) << (z ? "" : kv::api_fehler_text(z.error()));
    if (z) zugang = std::move(*z);
  }
  // Plain restic on a repository address, as anyone holding the password could run it.
  kv::platform::ProzessErgebnis restic(const std::string& repo, const std::string& passwort,
                                       std::vector<std::string> args) {
    args.insert(args.begin(), {"-r", repo});
    kv::platform::ProzessOptionen o;
    o.umgebung = {{"RESTIC_PASSWORD", passwort}, {"RESTIC_CACHE_DIR", (c.u.ordner.pfad() / "cache").string()}};
    auto r = kv::platform::prozess_ausfuehren("restic", args, o);
    EXPECT_TRUE(r) << "restic is missing; install it with: apt-get install restic";
    return r ? *r : kv::platform::ProzessErgebnis{};
  }

  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst;
  SpeicherZugang zugang;
};

TEST_F(ComputerBackupSpeicher, ResticReachesTheDevicesRepositoryThroughRclone) {
  auto init = restic_ausfuehren(zugang, "laptop-1", "repo-pw", {"init"});
  ASSERT_TRUE(init) << kv::api_fehler_text(init.error());
  ASSERT_EQ(init->exit_code, 0) << init->fehler_ausgabe;
  EXPECT_TRUE(std::filesystem::exists(dienst.baum / "Persoenlich" / "Systemsicherung" / "laptop-1" / "config"));
  auto config = restic_ausfuehren(zugang, "laptop-1", "repo-pw", {"cat", "config"});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->exit_code, 0) << config->fehler_ausgabe;
  // Exit codes are the caller's: a missing repository and a wrong password return normally.
  auto fehlt = restic_ausfuehren(zugang, "laptop-2", "repo-pw", {"cat", "config"});
  ASSERT_TRUE(fehlt);
  EXPECT_NE(fehlt->exit_code, 0);
  EXPECT_NE(fehlt->fehler_ausgabe.find("does not exist"), std::string::npos) << fehlt->fehler_ausgabe;
  auto falsch = restic_ausfuehren(zugang, "laptop-1", "anderes", {"snapshots", "--json", "--no-lock"});
  ASSERT_TRUE(falsch);
  EXPECT_NE(falsch->exit_code, 0);
  // restic starts rclone with the remote's variables only: the recorded calls
  // are restic's "serve restic --stdio", no configuration file named.
  int serve = 0;
  for (const auto& aufruf : c.aufnahme.aufrufe()) {
    if (aufruf.empty() || aufruf[0] != "serve") continue;
    ++serve;
    EXPECT_EQ(std::find(aufruf.begin(), aufruf.end(), "--config"), aufruf.end());
  }
  EXPECT_GE(serve, 4);

  kv::testing::Umgebung ohne("KORVANE_RESTIC", (c.u.ordner.pfad() / "fehlt" / "restic").string());
  auto start = restic_ausfuehren(zugang, "laptop-1", "repo-pw", {"snapshots"});
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().text, "restic konnte nicht gestartet werden (No such file or directory).");
}

TEST_F(ComputerBackupSpeicher, TheLocalServerServesOneDeviceWithItsOwnCredentials) {
  for (const auto& [geraet, pw] : {std::pair{"laptop-1", "repo-pw"}, std::pair{"pc", "pc-pw"}}) {
    auto init = restic_ausfuehren(zugang, geraet, pw, {"init"});
    ASSERT_TRUE(init);
    ASSERT_EQ(init->exit_code, 0) << init->fehler_ausgabe;
  }
  std::string erste_adresse;
  pid_t erster = -1;
  {
    auto server = restic_server_starten(zugang, "laptop-1");
    ASSERT_TRUE(server) << kv::api_fehler_text(server.error());
    const std::regex form(R"(rest:http://([a-km-zA-HJ-NP-Z2-9]{16}):([a-km-zA-HJ-NP-Z2-9]{32})@127\.0\.0\.1:(\d+)/Persoenlich/Systemsicherung/laptop-1/)");
    std::smatch m;
    const std::string repo = server->repo();
    ASSERT_TRUE(std::regex_match(repo, m, form)) << repo;
    erste_adresse = repo;
    erster = server->pid();
    // The credentials are in no command line.
    std::ifstream cmd("/proc/" + std::to_string(server->pid()) + "/cmdline");
    const std::string zeile((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    EXPECT_EQ(zeile.find(m[2].str()), std::string::npos);
    EXPECT_EQ(zeile.find(m[1].str()), std::string::npos);

    auto liste = restic(repo, "repo-pw", {"snapshots", "--json", "--no-lock"});
    EXPECT_EQ(liste.exit_code, 0) << liste.fehler_ausgabe;
    EXPECT_EQ(liste.ausgabe.substr(0, 2), "[]") << liste.ausgabe;
    // Another device's folder and other credentials are refused.
    const std::string port = m[3].str();
    const std::string anderes = "rest:http://" + m[1].str() + ":" + m[2].str() + "@127.0.0.1:" + port +
                                "/Persoenlich/Systemsicherung/pc/";
    EXPECT_NE(restic(anderes, "pc-pw", {"snapshots", "--no-lock"}).exit_code, 0);
    const std::string falsch = "rest:http://" + m[1].str() + ":falsch@127.0.0.1:" + port +
                               "/Persoenlich/Systemsicherung/laptop-1/";
    EXPECT_NE(restic(falsch, "repo-pw", {"snapshots", "--no-lock"}).exit_code, 0);

    auto zweiter = restic_server_starten(zugang, "laptop-1");
    ASSERT_TRUE(zweiter);
    EXPECT_NE(zweiter->repo(), repo);
  }
  // Dropped: the server is gone.
  EXPECT_NE(::kill(erster, 0), 0);
  EXPECT_NE(restic(erste_adresse, "repo-pw", {"snapshots", "--no-lock"}).exit_code, 0);
}

TEST_F(ComputerBackupSpeicher, AServerThatDoesNotStartEndsWithItsMessage) {
  const auto stumm = c.u.ordner.pfad() / "stumm-rclone";
  {
    std::ofstream(stumm) << "#!/bin/sh\necho $$ > '" << (c.u.ordner.pfad() / "stumm.pid").string() << "'\nexec sleep 60\n";
  }
  ::chmod(stumm.c_str(), 0755);
  {
    kv::testing::Umgebung rclone("KORVANE_RCLONE", stumm.string());
    auto r = restic_server_starten(zugang, "laptop-1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kv::ApiFehler::other("Die lokale Verbindung zum Speicher startet nicht."));
    std::ifstream pid_datei(c.u.ordner.pfad() / "stumm.pid");
    pid_t pid = 0;
    pid_datei >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the silent rclone outlived the failure";
  }
  kv::testing::Umgebung fehlt("KORVANE_RCLONE", (c.u.ordner.pfad() / "fehlt").string());
  auto r = restic_server_starten(zugang, "laptop-1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("rclone konnte nicht gestartet werden (")) << r.error().text;
}

}  // namespace

namespace {

using kvtest::fehler;
using kvtest::Json;
namespace fs = std::filesystem;

class ComputerBackupEinrichten : public ::testing::Test {
 protected:
  // mit_platte: the test disk as the system disk, the stand-in systemctl
  // that starts the installed helper, and a gate before the helper's restic.
  explicit ComputerBackupEinrichten(bool mit_platte = false) : dienst(c, "anna", "pw-anna") {
    c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.backup_recht = true; });
    const fs::path o = c.u.ordner.pfad();
    fs::create_directories(o / "tmp");
    pkexec = o / "bin" / "pkexec";
    pkexec_setzen("exec \"$@\"");
    umgebung = c.u.umgebung;
    for (auto& [name, wert] : umgebung)
      if (name == "KORVANE_DIENST_BASIS") wert = dienst.nginx.basis();
    umgebung.emplace_back("KORVANE_PKEXEC", pkexec.string());
    umgebung.emplace_back("KORVANE_SYSTEMWURZEL", (o / "wurzel").string());
    umgebung.emplace_back("TMPDIR", (o / "tmp").string());
    if (mit_platte) platte_einrichten();
    sh = std::make_unique<kvtest::Shell>(o / "daten", umgebung);
    EXPECT_EQ(sh->rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}}), kvtest::OK_NULL);
    EXPECT_TRUE(sh->rufen("tresor_ort", {{"pfad", (o / "tresor.kdbx").string()}}).contains("ok"));
    const auto r = sh->rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
    EXPECT_TRUE(r.contains("ok")) << r;
  }
  // The helper's restic waits at the gate for the file of its command
  // ("backup", "snapshots", "forget") and leaves a trace of that wait.
  void platte_einrichten() {
    const fs::path o = c.u.ordner.pfad();
    kv::testing::gpt_platte_bauen(o.string(), 2200);
    const fs::path bin = kv::testing::systemctl_stellvertreter(o / "sbin").parent_path();
    tor = o / "tor";
    fs::create_directories(tor);
    const fs::path restic = bin / "restic-tor";
    std::ofstream(restic) << "#!/bin/sh\ncase \"$1\" in backup|snapshots|forget) touch '" << tor.string()
                          << "'/wartet-\"$1\"; i=0; while [ ! -e '" << tor.string()
                          << "/'\"$1\" ] && [ $i -lt 1800 ]; do sleep 0.1; i=$((i+1)); done;; esac\nexec restic \"$@\"\n";
    ::chmod(restic.c_str(), 0755);
    for (const char* offen : {"backup", "snapshots", "forget"}) std::ofstream(tor / offen).flush();
    umgebung.emplace_back("KORVANE_SYSTEMPLATTE", (o / "platte.img").string());
    umgebung.emplace_back("KORVANE_SYSTEMPARTITION", "2");
    umgebung.emplace_back("KORVANE_RESTIC", restic.string());
    umgebung.emplace_back("COMPUTERNAME", "rechner-eins");
    umgebung.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
  }
  void pkexec_setzen(const std::string& zeile) {
    fs::create_directories(pkexec.parent_path());
    std::ofstream(pkexec, std::ios::trunc) << "#!/bin/sh\n" << zeile << "\n";
    ::chmod(pkexec.c_str(), 0755);
  }
  Json einrichten(const std::string& geraet) { return sh->rufen("systemsicherung_einrichten", {{"geraet", geraet}}); }
  kvtest::KxEintrag eintrag(const std::string& titel) {
    auto bytes = kv::datei::lesen(c.u.ordner.pfad() / "tresor.kdbx");
    EXPECT_TRUE(bytes);
    const auto datei = kvtest::kx_lesen(bytes ? *bytes : std::string(), c.u.ordner.pfad());
    for (const auto& [id, e] : datei.eintraege)
      if (e.wert("Title") == titel) return e;
    return {};
  }
  int restic_plain(const std::string& passwort, const std::string& geraet) {
    kv::platform::ProzessOptionen o;
    o.umgebung = {{"RESTIC_PASSWORD", passwort}, {"RESTIC_CACHE_DIR", (c.u.ordner.pfad() / "cache").string()}};
    auto r = kv::platform::prozess_ausfuehren(
        "restic", {"-r", (dienst.baum / "Persoenlich" / "Systemsicherung" / geraet).string(), "cat", "config"}, o);
    return r ? r->exit_code : -1;
  }
  fs::path lies_mich() const { return dienst.baum / "Persoenlich" / "Systemsicherung" / "LIES-MICH.txt"; }
  bool job_ordner_uebrig() const {
    for (const auto& e : fs::directory_iterator(c.u.ordner.pfad() / "tmp"))
      if (e.path().filename().string().starts_with("kv-sicherung-")) return true;
    return false;
  }

  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst;
  fs::path pkexec;
  fs::path tor;
  kvtest::Umgebung umgebung;
  std::unique_ptr<kvtest::Shell> sh;
};

TEST_F(ComputerBackupEinrichten, SetsUpVaultRepositoryReadMeHelperAndSettingsAndReusesThemTheSecondTime) {
  EXPECT_EQ(kv::systemsicherung::LIES_MICH.size(), 591u);
  // The elevated program sees the job in a private folder; a second link to
  // the job file shows what is left of it afterwards.
  const fs::path o = c.u.ordner.pfad();
  pkexec_setzen("stat -c %a \"$(dirname \"$3\")\" \"$3\" > '" + (o / "modi").string() + "'; ln \"$3\" '" +
                (o / "tmp" / "verweis").string() + "'; exec \"$@\"");
  const Json a = einrichten(" mein-pc ");
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_EQ(a["ok"]["geraet"], "mein-pc");
  const auto e = eintrag("💻 Systemsicherung mein-pc");
  const std::string passwort = e.wert("Password");
  ASSERT_EQ(passwort.size(), 40u) << passwort;
  EXPECT_TRUE(e.felder.at("Password").geschuetzt);
  EXPECT_EQ(e.gruppe, "Systemsicherung");
  EXPECT_EQ(e.wert("UserName"), "mein-pc");
  EXPECT_EQ(e.wert("URL"), "korvane:/Persoenlich/Systemsicherung/mein-pc");
  EXPECT_TRUE(e.wert("Notes").starts_with("Schlüssel der Korvane-Systemsicherung für das Gerät „mein-pc“")) << e.wert("Notes");
  EXPECT_EQ(restic_plain(passwort, "mein-pc"), 0);
  EXPECT_EQ(kv::datei::lesen(lies_mich()).value_or(""), kv::systemsicherung::LIES_MICH);
  const fs::path install = c.u.ordner.pfad() / "wurzel" / "opt" / "korvane-systemsicherung";
  const auto konfig = kv::datei::lesen(install / "daten" / "konfig.json").value_or("");
  EXPECT_NE(konfig.find(passwort), std::string::npos);
  EXPECT_FALSE(job_ordner_uebrig());
  EXPECT_EQ(kv::datei::lesen(o / "modi").value_or(""), "700\n600\n");
  const std::string rest = kv::datei::lesen(o / "tmp" / "verweis").value_or("x");
  EXPECT_GT(rest.size(), 60u);
  EXPECT_EQ(rest.find_first_not_of('\0'), std::string::npos) << "the job file kept its secret";
  fs::remove(o / "tmp" / "verweis");
  pkexec_setzen("exec \"$@\"");
  const Json status = sh->rufen("systemsicherung_status");
  EXPECT_EQ(status["ok"]["eingerichtet"], true) << status;
  EXPECT_EQ(status["ok"]["konfig"]["geraet"], "mein-pc");
  const Json aktion = sh->rufen("backup_status")["ok"];
  EXPECT_EQ(aktion["aktion"], nullptr);
  EXPECT_EQ(aktion["letztes"]["aktion"], "cloud-einrichten");
  EXPECT_EQ(aktion["letztes"]["ok"], true);
  auto protokoll = c.u.dienst.backup_protokoll();
  ASSERT_EQ(protokoll.size(), 1u);
  EXPECT_EQ(Json::parse(protokoll[0].second),
            Json({{"aktion", "eingerichtet"}, {"geraet", Json::parse(protokoll[0].second)["geraet"]}, {"text", " mein-pc "},
                  {"werkzeug", "cloud"}}));

  // The second time: the same password, the repository found, no read-me written.
  fs::remove(lies_mich());
  ASSERT_TRUE(einrichten("mein-pc").contains("ok"));
  EXPECT_EQ(eintrag("💻 Systemsicherung mein-pc").wert("Password"), passwort);
  EXPECT_FALSE(fs::exists(lies_mich()));
  EXPECT_EQ(c.u.dienst.backup_protokoll().size(), 2u);
}

TEST_F(ComputerBackupEinrichten, FailuresAreRecordedAndReportedAndLeaveNoJob) {
  const Json name = einrichten("Mein-PC");
  EXPECT_EQ(name, fehler("other", "Ungültiger Gerätename (nur a–z, 0–9, „-“, „_“, „.“)."));
  auto protokoll = c.u.dienst.backup_protokoll();
  ASSERT_EQ(protokoll.size(), 1u);
  EXPECT_EQ(Json::parse(protokoll[0].second)["text"], "einrichten: Ungültiger Gerätename (nur a–z, 0–9, „-“, „_“, „.“).");
  EXPECT_EQ(sh->rufen("backup_status")["ok"]["letztes"]["ok"], false);

  // A declined prompt: the vault entry and the repository stay, the job goes.
  pkexec_setzen("exit 126");
  EXPECT_EQ(einrichten("pc"), fehler("other", "Keine Administratorrechte – die Abfrage wurde abgelehnt."));
  EXPECT_FALSE(job_ordner_uebrig());
  const std::string passwort = eintrag("💻 Systemsicherung pc").wert("Password");
  EXPECT_EQ(passwort.size(), 40u);
  EXPECT_EQ(restic_plain(passwort, "pc"), 0);
  // A helper that fails without a message.
  pkexec_setzen("exit 2");
  EXPECT_EQ(einrichten("pc"), fehler("other", "Einrichten fehlgeschlagen (Code 2)."));
  EXPECT_EQ(eintrag("💻 Systemsicherung pc").wert("Password"), passwort);
  EXPECT_EQ(sh->rufen("systemsicherung_status")["ok"]["konfig"]["geraet"], "");

  ASSERT_TRUE(sh->rufen("tresor_lock").contains("ok"));
  EXPECT_EQ(einrichten("pc"),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.backup_recht = false; });
  EXPECT_EQ(einrichten("pc"), fehler("forbidden", "Keine Berechtigung für diese Aktion."));
  EXPECT_EQ(c.u.dienst.backup_protokoll().size(), 4u);
}

}  // namespace

namespace {

TEST_F(ComputerBackupEinrichten, AnOlderReleasesSecretIsTakenOnlyWhenTheHelperWouldTakeIt) {
  const fs::path daten = c.u.ordner.pfad() / "home" / ".local" / "share" / "ch.korvane.download";
  fs::create_directories(daten);
  const std::string alt(30, 'k');
  std::ofstream(daten / "sicherung-anna-alt") << "  " << alt << "\n";
  std::ofstream(daten / "sicherung-anna-neu") << "kurz-mit-strich";
  ASSERT_TRUE(einrichten("alt").contains("ok"));
  EXPECT_EQ(eintrag("💻 Systemsicherung alt").wert("Password"), alt);
  EXPECT_FALSE(fs::exists(daten / "sicherung-anna-alt"));
  ASSERT_TRUE(einrichten("neu").contains("ok"));
  const std::string neu = eintrag("💻 Systemsicherung neu").wert("Password");
  EXPECT_EQ(neu.size(), 40u) << neu;
  EXPECT_FALSE(fs::exists(daten / "sicherung-anna-neu"));
}

}  // namespace

namespace {

TEST_F(ComputerBackupEinrichten, ListsAndDeletesTheSnapshotsOfOtherDevicesWithTheVaultsPassword) {
  const fs::path ordner = dienst.baum / "Persoenlich" / "Systemsicherung";
  for (const char* falsch : {"Gross", ".x", "gerät"}) fs::create_directories(ordner / falsch);
  EXPECT_EQ(sh->rufen("systemsicherung_staende"), Json({{"ok", Json::array()}}));
  // A declined set-up leaves the vault entry and the repository.
  pkexec_setzen("exit 126");
  EXPECT_EQ(einrichten("fremd"), fehler("other", "Keine Administratorrechte – die Abfrage wurde abgelehnt."));
  const std::string passwort = eintrag("💻 Systemsicherung fremd").wert("Password");
  auto zugang = kv::systemsicherung::passwort_verschleiern_sicherung("anna", kv::Geheim("pw-anna"), std::nullopt);
  ASSERT_TRUE(zugang);
  std::ofstream(c.u.ordner.pfad() / "abbild.kvsys") << "inhalt";
  auto sicherung = restic_ausfuehren(*zugang, "fremd", passwort,
                                     {"backup", (c.u.ordner.pfad() / "abbild.kvsys").string(), "--host", "pc", "--tag",
                                      "windows", "--tag", "abbild", "--tag", "platte=512"});
  ASSERT_TRUE(sicherung);
  ASSERT_EQ(sicherung->exit_code, 0) << sicherung->fehler_ausgabe;

  Json liste = sh->rufen("systemsicherung_staende");
  ASSERT_TRUE(liste.contains("ok")) << liste;
  ASSERT_EQ(liste["ok"].size(), 1u) << liste;
  const Json zeile = liste["ok"][0];
  ASSERT_EQ(zeile["staende"].size(), 1u) << zeile;
  const std::string id = zeile["staende"][0]["id"];
  EXPECT_TRUE(sh->letzte_antwort.starts_with(R"({"ok":[{"geraet":"fremd","dieses":false,"staende":[{"id":")"))
      << sh->letzte_antwort;
  EXPECT_NE(sh->letzte_antwort.find(R"(","snapshot":"","rechner":"pc","groesse":null,"art":"abbild","platte":512}],"gesperrt":false,"fehler":null}]})"),
            std::string::npos)
      << sh->letzte_antwort;
  EXPECT_EQ(zeile["staende"][0]["zeit"].get<std::string>().size(), 19u);
  EXPECT_EQ(zeile["staende"][0]["rechner"], "pc");
  EXPECT_EQ(zeile["staende"][0]["art"], "abbild");
  EXPECT_EQ(zeile["staende"][0]["platte"], 512);
  EXPECT_EQ(zeile["gesperrt"], false);
  EXPECT_EQ(zeile["fehler"], nullptr);

  auto loeschen = [&](const std::string& geraet, const std::string& stand) {
    return sh->rufen("systemsicherung_stand_loeschen", {{"geraet", geraet}, {"id", stand}});
  };
  for (const std::string falsch : {std::string(7, '1'), std::string(65, '1'), std::string("abcdefg1")})
    EXPECT_EQ(loeschen("fremd", falsch), fehler("other", "Ungültige Angabe.")) << falsch;
  EXPECT_EQ(loeschen("Fremd", id), fehler("other", "Ungültige Angabe."));
  EXPECT_EQ(loeschen("anders", id),
            fehler("other", "Schlüssel dieser Sicherung nicht gefunden – Passwort-Tresor öffnen."));
  EXPECT_EQ(sh->rufen("backup_status")["ok"]["letztes"]["aktion"], "cloud");
  EXPECT_EQ(loeschen("fremd", id), kvtest::OK_NULL);
  EXPECT_EQ(sh->rufen("backup_status")["ok"]["letztes"]["ok"], true);
  liste = sh->rufen("systemsicherung_staende");
  EXPECT_EQ(liste["ok"][0]["staende"], Json::array()) << liste;

  ASSERT_TRUE(sh->rufen("tresor_lock").contains("ok"));
  EXPECT_EQ(sh->rufen("systemsicherung_staende"),
            Json({{"ok", {{{"geraet", "fremd"}, {"dieses", false}, {"staende", Json::array()}, {"gesperrt", true},
                           {"fehler", nullptr}}}}}));
  EXPECT_EQ(loeschen("fremd", id),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
}

}  // namespace

namespace {

// Waits up to two minutes for the condition, looking every 100 ms.
bool abwarten(const std::function<bool()>& bedingung) {
  for (int i = 0; i < 1200; ++i) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return bedingung();
}

class ComputerBackupLauf : public ComputerBackupEinrichten {
 protected:
  // The set-up installs only programs in protected folders, so it takes
  // Debian's restic; the helper it installs runs behind the gate.
  ComputerBackupLauf() : ComputerBackupEinrichten(true) { pkexec_setzen("exec env -u KORVANE_RESTIC \"$@\""); }
  Json status() { return sh->rufen("systemsicherung_status")["ok"]; }
  // The last outcome once no action runs any more.
  Json letztes() {
    Json a;
    EXPECT_TRUE(abwarten([&] {
      a = sh->rufen("backup_status")["ok"];
      return a["aktion"].is_null() && !a["letztes"].is_null();
    })) << a;
    return a["letztes"];
  }
  std::vector<Json> protokoll(std::size_t anzahl) {
    std::vector<Json> aus;
    EXPECT_TRUE(abwarten([&] { return c.u.dienst.backup_protokoll().size() >= anzahl; }));
    for (const auto& [wer, text] : c.u.dienst.backup_protokoll()) aus.push_back(Json::parse(text));
    return aus;
  }
  Json schnappschuesse(const std::string& passwort) {
    kv::platform::ProzessOptionen o;
    o.umgebung = {{"RESTIC_PASSWORD", passwort}, {"RESTIC_CACHE_DIR", (c.u.ordner.pfad() / "cache").string()}};
    auto r = kv::platform::prozess_ausfuehren(
        "restic", {"-r", (dienst.baum / "Persoenlich" / "Systemsicherung" / "mein-pc").string(), "snapshots", "--json", "--no-lock"}, o);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->fehler_ausgabe : r.error());
    return r ? Json::parse(r->ausgabe, nullptr, false) : Json();
  }
  fs::path helfer_daten() const { return c.u.ordner.pfad() / "wurzel" / "opt" / "korvane-systemsicherung" / "daten"; }
  const std::string laeuft = "Während eine Sicherung läuft, sind die Stände nicht abrufbar.";
};

// The run on demand through the local server and the helper installed by the
// set-up: its progress while the upload waits, the busy refusals, then the
// outcome in the action state, the history and the protocol, and the image
// in the device's repository; a failing run in English afterwards.
TEST_F(ComputerBackupLauf, ABackupOnDemandRunsThroughTheInstalledHelperWithItsProgressAndOutcome) {
  const Json e = einrichten("mein-pc");
  ASSERT_TRUE(e.contains("ok")) << e;
  const std::string passwort = eintrag("💻 Systemsicherung mein-pc").wert("Password");
  fs::remove(tor / "backup");
  EXPECT_EQ(sh->rufen("systemsicherung_jetzt"), kvtest::OK_NULL);
  const std::string hochladen = "Abbild wird verschlüsselt hochgeladen (nur geänderte Teile, das erste Mal dauert lange) …";
  Json s;
  ASSERT_TRUE(abwarten([&] {
    s = status();
    return fs::exists(tor / "wartet-backup") && s["fortschritt"].is_object() && s["fortschritt"]["schritt"] == hochladen;
  })) << s;
  const Json f = s["fortschritt"];
  ASSERT_TRUE(f["bytesGesamt"].is_number_unsigned()) << f;
  EXPECT_GT(f["bytesGesamt"].get<std::uint64_t>(), 3000000u);
  EXPECT_LE(f["bytesFertig"].get<std::uint64_t>(), f["bytesGesamt"].get<std::uint64_t>());
  EXPECT_GE(f["prozent"].get<double>(), 0.0);
  EXPECT_LE(f["prozent"].get<double>(), 100.0);
  EXPECT_TRUE(s["verlauf"]["letzterVersuch"].is_number_integer()) << s;
  EXPECT_EQ(s["verlauf"]["letzteOk"], nullptr);
  const Json aktion = sh->rufen("backup_status")["ok"];
  EXPECT_EQ(aktion["aktion"], "cloud");
  EXPECT_TRUE(aktion["seit"].is_number_integer());
  EXPECT_EQ(sh->rufen("systemsicherung_jetzt"),
            fehler("other", "Es läuft bereits ein Auftrag (Systemsicherung in die Cloud) – bitte warten."));
  EXPECT_EQ(sh->rufen("systemsicherung_staende"),
            Json({{"ok", {{{"geraet", "mein-pc"}, {"dieses", true}, {"staende", Json::array()}, {"gesperrt", false},
                           {"fehler", laeuft}}}}}));

  std::ofstream(tor / "backup").flush();
  const Json l = letztes();
  EXPECT_EQ(l["aktion"], "cloud");
  EXPECT_EQ(l["ok"], true) << l;
  EXPECT_EQ(l["text"], "");
  s = status();
  EXPECT_EQ(s["fortschritt"], nullptr);
  const Json v = s["verlauf"];
  EXPECT_EQ(v["letzteOk"], v["letzterVersuch"]) << v;
  EXPECT_EQ(v["letzterFehler"], nullptr);
  ASSERT_TRUE(v["letzteNeu"].is_number_unsigned()) << v;
  EXPECT_GT(v["letzteNeu"].get<std::uint64_t>(), 3000000u);
  auto eintraege = protokoll(2);
  ASSERT_EQ(eintraege.size(), 2u);
  EXPECT_EQ(eintraege[1], Json({{"aktion", "erstellt"}, {"geraet", "rechner-eins (linux)"}, {"text", "Cloud-Sicherung"},
                                {"werkzeug", "cloud"}}));
  const Json liste = schnappschuesse(passwort);
  ASSERT_EQ(liste.size(), 1u) << liste;
  EXPECT_EQ(liste[0]["hostname"], "rechner-eins");
  EXPECT_EQ(liste[0]["tags"], Json({"windows", "abbild", "platte=" + std::to_string(2200ull << 20)}));

  // The helper's key no longer fits: its message in the page's language, the success kept.
  kv::datei::atomar_schreiben(helfer_daten() / "konfig.json",
                              kv::systemsicherung_win::geheim_json({"mein-pc", std::string(40, 'f'), "0"}))
      .value();
  sh->rufen("sprache_setzen", {{"sprache", "en"}});
  EXPECT_EQ(sh->rufen("systemsicherung_jetzt"), kvtest::OK_NULL);
  const std::string text = "The backup password doesn't match (entry in the password vault changed?).";
  const Json fehlgeschlagen = letztes();
  EXPECT_EQ(fehlgeschlagen["ok"], false);
  EXPECT_EQ(fehlgeschlagen["text"], text);
  const Json danach = status()["verlauf"];
  EXPECT_EQ(danach["letzterFehler"], text);
  EXPECT_EQ(danach["letzteOk"], v["letzteOk"]);
  EXPECT_EQ(danach["letzteNeu"], v["letzteNeu"]);
  EXPECT_GE(danach["letzterVersuch"].get<std::int64_t>(), v["letzterVersuch"].get<std::int64_t>());
  eintraege = protokoll(3);
  ASSERT_EQ(eintraege.size(), 3u);
  EXPECT_EQ(eintraege[2], Json({{"aktion", "fehler"}, {"geraet", "rechner-eins (linux)"}, {"text", "cloud: " + text},
                                {"werkzeug", "cloud"}}));
  EXPECT_EQ(schnappschuesse(passwort).size(), 1u);
}

// This computer's snapshots go through the helper and the local server, so
// they are listed and deleted with the vault locked; another device's folder
// then shows only that its key is locked away.
TEST_F(ComputerBackupLauf, ThisComputersSnapshotsAreListedAndDeletedThroughTheHelper) {
  const Json e = einrichten("mein-pc");
  ASSERT_TRUE(e.contains("ok")) << e;
  const std::string passwort = eintrag("💻 Systemsicherung mein-pc").wert("Password");
  // Made through the storage as anyone holding the key could; another device's repository beside it.
  auto zugang = kv::systemsicherung::passwort_verschleiern_sicherung("anna", kv::Geheim("pw-anna"), std::nullopt);
  ASSERT_TRUE(zugang);
  std::ofstream(c.u.ordner.pfad() / "abbild.kvsys") << "inhalt";
  for (const auto& [platte, zeit] : {std::pair{"platte=512", "2024-05-01 02:00:13"}, std::pair{"platte=+7", "2024-06-01 02:00:00"}}) {
    auto r = restic_ausfuehren(*zugang, "mein-pc", passwort,
                               {"backup", (c.u.ordner.pfad() / "abbild.kvsys").string(), "--time", zeit, "--host", "rechner-eins",
                                "--tag", "windows", "--tag", "abbild", "--tag", platte});
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->fehler_ausgabe : kv::api_fehler_text(r.error()));
  }
  auto anders = restic_ausfuehren(*zugang, "anders", "anders-pw", {"init"});
  ASSERT_TRUE(anders && anders->exit_code == 0);
  ASSERT_TRUE(sh->rufen("tresor_lock").contains("ok"));

  const Json liste = sh->rufen("systemsicherung_staende");
  ASSERT_TRUE(liste.contains("ok")) << liste;
  ASSERT_EQ(liste["ok"].size(), 2u) << liste;
  EXPECT_EQ(liste["ok"][0], Json({{"geraet", "anders"}, {"dieses", false}, {"staende", Json::array()}, {"gesperrt", true},
                                  {"fehler", nullptr}}));
  const Json zeile = liste["ok"][1];
  EXPECT_EQ(zeile["geraet"], "mein-pc");
  EXPECT_EQ(zeile["dieses"], true);
  EXPECT_EQ(zeile["gesperrt"], false);
  EXPECT_EQ(zeile["fehler"], nullptr);
  ASSERT_EQ(zeile["staende"].size(), 2u) << zeile;
  // Newest first.
  EXPECT_EQ(zeile["staende"][0]["platte"], 7);
  EXPECT_EQ(zeile["staende"][1]["platte"], 512);
  EXPECT_EQ(zeile["staende"][1]["art"], "abbild");
  EXPECT_EQ(zeile["staende"][1]["rechner"], "rechner-eins");
  EXPECT_TRUE(fs::exists(tor / "wartet-snapshots")) << "the helper did not list";
  EXPECT_EQ(zeile["staende"][0]["zeit"], "2024-06-01T02:00:00");
  EXPECT_EQ(zeile["staende"][1]["zeit"], "2024-05-01T02:00:13");

  // Deleted through the helper with restic's forget and prune, the vault still locked.
  const std::string id = zeile["staende"][1]["id"];
  EXPECT_EQ(sh->rufen("systemsicherung_stand_loeschen", {{"geraet", "mein-pc"}, {"id", id}}), kvtest::OK_NULL);
  EXPECT_TRUE(fs::exists(tor / "wartet-forget"));
  const Json l = sh->rufen("backup_status")["ok"]["letztes"];
  EXPECT_EQ(l["aktion"], "cloud");
  EXPECT_EQ(l["ok"], true);
  EXPECT_EQ(status()["fortschritt"], nullptr);
  const Json danach = sh->rufen("systemsicherung_staende")["ok"][1]["staende"];
  ASSERT_EQ(danach.size(), 1u) << danach;
  EXPECT_EQ(danach[0]["platte"], 7);
  EXPECT_EQ(schnappschuesse(passwort).size(), 1u);
}

}  // namespace
