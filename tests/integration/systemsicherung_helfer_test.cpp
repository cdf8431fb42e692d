// The system backup's helper mode of the built program, against Debian's
// restic and `rclone serve restic` on loopback, with the install folder laid
// out below a private system root and a disk image as the system disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <regex>

#include "app/shell_helfer.hpp"
#include "dienst_hilfen.hpp"
#include "nginx_peer.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/fortschritt.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "testing/abbild_leser.hpp"
#include "testing/hilfen.hpp"
#include "testing/systemplatte.hpp"
#include "util/datei.hpp"

namespace {

namespace fs = std::filesystem;
using kv::platform::ProzessOptionen;
using kv::platform::prozess_ausfuehren;
using kv::systemsicherung_win::Auftrag;
using kv::systemsicherung_win::HelferStatus;

constexpr std::uint64_t MiB = 1 << 20;
const std::string GERAET = "pc-test";
const std::string PASSWORT = "RepoKennwort0123456789";  // one the set-up accepts

using kv::testing::sh;

// The helper's world: a system root with the install folder, a GPT disk
// image (ESP with FAT, ext4 system partition with a swap file, a small raw
// partition, a sparse data partition above 2 GiB) and the repository served
// by rclone on loopback.
struct Umfeld {
  kv::testing::TempOrdner ordner;
  fs::path wurzel = ordner.pfad() / "wurzel";
  fs::path daten = wurzel / "opt/korvane-systemsicherung/daten";
  fs::path bild = ordner.pfad() / "platte.img";
  fs::path speicher = ordner.pfad() / "speicher";
  int port = kvtest::freier_port();
  std::unique_ptr<kvtest::Kind> rclone;
  std::vector<std::pair<std::string, std::string>> umgebung;

  Umfeld() {
    for (const auto& o : {daten / "auftrag", daten / "ausgabe", daten / "cache", speicher}) fs::create_directories(o);
    kv::datei::atomar_schreiben(daten / "konfig.json", kv::systemsicherung_win::geheim_json({GERAET, PASSWORT, "S-1-5-21"}),
                                {.modus_neu = 0600, .modus_erzwingen = true})
        .value();
    const std::string o = ordner.pfad().string();
    kv::testing::gpt_platte_bauen(o, 2200);
    rclone = std::make_unique<kvtest::Kind>(
        std::vector<std::string>{"rclone", "serve", "restic", speicher.string(), "--addr", "127.0.0.1:" + std::to_string(port),
                                 "--baseurl", "/Persoenlich/Systemsicherung/" + GERAET},
        kvtest::Umgebung{{"RCLONE_USER", "nutzer"}, {"RCLONE_PASS", "zugang1"}, {"RCLONE_CONFIG", "/dev/null"}}, false);
    for (int i = 0; i < 200 && !kvtest::port_offen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(kvtest::port_offen(port)) << "rclone serve restic did not start; install it with: apt-get install rclone";
    umgebung = {{"KORVANE_SYSTEMWURZEL", wurzel.string()},
                {"KORVANE_SYSTEMPLATTE", bild.string()},
                {"KORVANE_SYSTEMPARTITION", "2"},
                {"COMPUTERNAME", "rechner-eins"}};
  }
  ~Umfeld() {
    if (rclone) ::kill(rclone->pid(), SIGTERM);
  }

  std::string repo() const {
    return "rest:http://nutzer:zugang1@127.0.0.1:" + std::to_string(port) + "/Persoenlich/Systemsicherung/" + GERAET + "/";
  }
  std::vector<std::pair<std::string, std::string>> restic_umgebung() const {
    return {{"RESTIC_REPOSITORY", repo()}, {"RESTIC_PASSWORD", PASSWORT}, {"RESTIC_CACHE_DIR", (ordner.pfad() / "rc").string()}};
  }
  void repo_anlegen() { sh("restic init -q", restic_umgebung()); }
  nlohmann::json staende() { return nlohmann::json::parse(sh("restic snapshots --json -q", restic_umgebung())); }

  void auftrag(const Auftrag& a) {
    kv::datei::atomar_schreiben(daten / "auftrag/auftrag.json", kv::systemsicherung_win::auftrag_json(a)).value();
  }
  Auftrag auftrag_fuer(std::string aktion, std::string id = "0d6f6f1c-4a53-4c3e-9d2b-6c1b2a3f4e5d") {
    return {std::move(id), std::move(aktion), repo(), {7, 4, 12}, std::nullopt};
  }
  int helfer(std::vector<std::pair<std::string, std::string>> extra = {}) {
    ProzessOptionen o;
    o.umgebung = umgebung;
    for (auto& e : extra) o.umgebung.push_back(std::move(e));
    auto r = prozess_ausfuehren(KV_PROGRAM_BIN, {"--kv-systemsicherung"}, o);
    EXPECT_TRUE(r) << r.error();
    return r ? r->exit_code : -1;
  }
  // The stream of the latest snapshot, read by the test's own reader, with
  // the pieces that differ from the image counted in `abweichend`.
  kv::testing::Gelesen gespeicherter_strom(std::uint64_t& abweichend) {
    const auto strom_pfad = ordner.pfad() / "strom";
    sh("restic dump -q latest /windows-systemabbild.kvsys > '" + strom_pfad.string() + "'", restic_umgebung());
    const std::string strom = kv::datei::lesen(strom_pfad).value();
    const int fd = ::open(bild.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    std::uint64_t gedeckt = 0;
    auto g = kv::testing::abbild_lesen(strom, [&](std::uint64_t off, std::string_view d) {
      std::string teil(d.size(), '\0');
      EXPECT_EQ(::pread(fd, teil.data(), teil.size(), static_cast<off_t>(off)), static_cast<ssize_t>(teil.size()));
      abweichend += teil != d;
      gedeckt += d.size();
    });
    ::close(fd);
    EXPECT_EQ(gedeckt, g.daten_bytes);
    return g;
  }
  std::optional<HelferStatus> status() const {
    auto t = kv::datei::lesen(daten / "ausgabe/status.json");
    if (!t) return std::nullopt;
    auto s = kv::systemsicherung_win::helfer_status_lesen(*t);
    EXPECT_TRUE(s) << *t;
    return s ? std::optional(*s) : std::nullopt;
  }
};

TEST(SystemsicherungHelfer, BackupStoresTheImageAndAppliesRetention) {
  Umfeld u;
  u.repo_anlegen();
  auto a = u.auftrag_fuer("sichern");
  a.behalten = {0, 0, 0};  // one daily snapshot kept
  u.auftrag(a);
  ASSERT_EQ(u.helfer(), 0);
  auto s = u.status();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, a.id);
  EXPECT_EQ(s->zustand, "fertig");
  EXPECT_EQ(s->meldung, std::nullopt);
  EXPECT_EQ(s->schritt, "Alte Stände werden aufgeräumt …");
  ASSERT_TRUE(s->neu);
  EXPECT_GT(*s->neu, 3000000u);

  auto staende = u.staende();
  ASSERT_EQ(staende.size(), 1u);
  EXPECT_EQ(staende[0]["hostname"], "rechner-eins");
  EXPECT_EQ(staende[0]["paths"], nlohmann::json::array({"/windows-systemabbild.kvsys"}));
  EXPECT_EQ(staende[0]["tags"], nlohmann::json::array({"windows", "abbild", "platte=" + std::to_string(2200 * MiB)}));

  // The stored stream, read by the test's own reader, against the image.
  std::uint64_t abweichend = 0;
  const auto g = u.gespeicherter_strom(abweichend);
  ASSERT_EQ(g.fehler, "");
  EXPECT_EQ(abweichend, 0u);
  const auto& teile = g.kopf["datentraeger"]["partitionen"];
  ASSERT_EQ(teile.size(), 4u);
  EXPECT_EQ(g.kopf["datentraeger"]["stil"], "gpt");
  EXPECT_EQ(g.kopf["rechner"], "rechner-eins");
  EXPECT_EQ(teile[0]["gesichert"], "roh");
  EXPECT_EQ(teile[1]["gesichert"], "ntfs");
  EXPECT_EQ(teile[1]["typ"], "ext4");
  EXPECT_EQ(teile[2]["gesichert"], "roh");
  EXPECT_EQ(teile[3]["gesichert"], "nein");
  // Leading area, ESP, raw partition, and the system partition's used blocks without the 4 MiB swap file.
  EXPECT_EQ(g.saetze.size(), 5u);
  EXPECT_LT(g.daten_bytes, (1 + 33 + 1 + 64 - 4) * MiB);
  EXPECT_GT(g.daten_bytes, (1 + 33 + 1) * MiB + 3000000);
  EXPECT_EQ(s->gesamt, 0u);  // the clean-up step shows 0 and 0 again

  // A second run: keep-daily 1 leaves one snapshot.
  ASSERT_EQ(u.helfer(), 0);
  EXPECT_EQ(u.staende().size(), 1u);
}

TEST(SystemsicherungHelfer, ListingAndForgetting) {
  Umfeld u;
  u.auftrag(u.auftrag_fuer("staende"));
  ASSERT_EQ(u.helfer(), 0);
  EXPECT_EQ(u.status()->ergebnis, "[]");  // no repository yet
  u.repo_anlegen();
  sh("echo inhalt | restic backup -q --stdin --stdin-filename x", u.restic_umgebung());
  ASSERT_EQ(u.helfer(), 0);
  auto liste = nlohmann::json::parse(u.status()->ergebnis.value());
  ASSERT_EQ(liste.size(), 1u);
  auto loeschen = u.auftrag_fuer("loeschen");
  loeschen.stand = liste[0]["id"].get<std::string>();
  u.auftrag(loeschen);
  ASSERT_EQ(u.helfer(), 0);
  EXPECT_EQ(u.status()->zustand, "fertig");
  EXPECT_EQ(u.staende().size(), 0u);
}

TEST(SystemsicherungHelfer, BadJobsEndWithTheirCodesAndStartNoRestic) {
  Umfeld u;
  // A restic that leaves a trace when it is started.
  const auto spur = u.ordner.pfad() / "restic-lief";
  const auto skript = u.ordner.pfad() / "restic";
  std::ofstream(skript) << "#!/bin/sh\ntouch '" << spur.string() << "'\nexit 1\n";
  ::chmod(skript.c_str(), 0755);
  const std::vector<std::pair<std::string, std::string>> restic{{"KORVANE_RESTIC", skript.string()}};
  const auto status_datei = u.daten / "ausgabe/status.json";
  struct Fall {
    const char* name;
    std::string auftrag;
    int code;
    std::optional<std::string> meldung;  // nullopt: no status written
  };
  auto a = u.auftrag_fuer("Sichern");
  auto mit_repo = [&](std::string repo) {
    auto b = u.auftrag_fuer("sichern");
    b.repo = std::move(repo);
    return kv::systemsicherung_win::auftrag_json(b);
  };
  auto falscher_stand = u.auftrag_fuer("loeschen");
  falscher_stand.stand = "abc";
  const std::string richtig = u.repo();
  const std::vector<Fall> faelle{
      {"not JSON", "{kein json", 2, std::nullopt},
      {"behalten of two", R"({"aktion":"sichern","behalten":[1,2]})", 2, std::nullopt},
      {"Sichern", kv::systemsicherung_win::auftrag_json(a), 1, "Unbekannter Auftrag."},
      {"only aktion", R"({"aktion":"sichern"})", 1, "Ungültiges Ziel."},
      {"other loopback address", mit_repo(std::regex_replace(richtig, std::regex("127\\.0\\.0\\.1"), "127.0.0.2")), 1, "Ungültiges Ziel."},
      {"another device's folder", mit_repo(std::regex_replace(richtig, std::regex("pc-test/$"), "pc-anders/")), 1, "Ungültiges Ziel."},
      {"no final slash", mit_repo(richtig.substr(0, richtig.size() - 1)), 1, "Ungültiges Ziel."},
      {"six-digit port", mit_repo(std::regex_replace(richtig, std::regex(":\\d+/"), ":123456/")), 1, "Ungültiges Ziel."},
      {"hyphen in the user", mit_repo(std::regex_replace(richtig, std::regex("nutzer"), "nut-zer")), 1, "Ungültiges Ziel."},
      {"bad snapshot id", kv::systemsicherung_win::auftrag_json(falscher_stand), 1, "Ungültige Sicherungs-Kennung."},
  };
  for (const auto& f : faelle) {
    fs::remove(status_datei);
    kv::datei::atomar_schreiben(u.daten / "auftrag/auftrag.json", f.auftrag).value();
    EXPECT_EQ(u.helfer(restic), f.code) << f.name;
    if (f.meldung) {
      auto s = u.status();
      ASSERT_TRUE(s) << f.name;
      EXPECT_EQ(s->zustand, "fehler") << f.name;
      EXPECT_EQ(s->meldung, f.meldung) << f.name;
    } else {
      EXPECT_FALSE(fs::exists(status_datei)) << f.name;
    }
  }
  EXPECT_FALSE(fs::exists(spur)) << "restic was started";

  // Without konfig.json: the set-up message with the job's id, code 2.
  fs::remove(u.daten / "konfig.json");
  u.auftrag(u.auftrag_fuer("sichern", "11111111-2222-4333-8444-555555555555"));
  EXPECT_EQ(u.helfer(restic), 2);
  EXPECT_EQ(u.status()->id, "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(u.status()->meldung,
            "Die Cloud-Sicherung ist nicht vollständig eingerichtet – bitte „Einrichten“ erneut ausführen.");
  EXPECT_FALSE(fs::exists(spur));

  // The lock held by another: code 3, the status untouched.
  const std::string vorher = kv::datei::lesen(status_datei).value();
  const int fd = ::open((u.daten / "sperre").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(u.helfer(restic), 3);
  ::close(fd);
  EXPECT_EQ(kv::datei::lesen(status_datei).value(), vorher);
  // No install folder at all.
  EXPECT_EQ(u.helfer({{"KORVANE_SYSTEMWURZEL", (u.ordner.pfad() / "leer").string()}}), 3);
}

TEST(SystemsicherungHelfer, ResticFailuresBecomeTheirMessages) {
  Umfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  // A wrong password.
  kv::datei::atomar_schreiben(u.daten / "konfig.json", kv::systemsicherung_win::geheim_json({GERAET, "falsch", "S"})).value();
  EXPECT_EQ(u.helfer(), 1);
  EXPECT_EQ(u.status()->meldung, "Das Passwort der Sicherung passt nicht (Eintrag im Passwort-Tresor geändert?).");
  kv::datei::atomar_schreiben(u.daten / "konfig.json", kv::systemsicherung_win::geheim_json({GERAET, PASSWORT, "S"})).value();

  // restic killed in the middle of the upload: no snapshot stays. It gets
  // the first 4 MiB of the stream through a pipe this script keeps open, so
  // it cannot have seen the end of the stream when it is killed.
  const auto skript = u.ordner.pfad() / "restic-stirbt";
  const auto rohr = u.ordner.pfad() / "restic-rohr";
  std::ofstream(skript) << "#!/bin/sh\ncase \"$1\" in backup) mkfifo '" << rohr.string() << "'; restic \"$@\" < '"
                        << rohr.string() << "' & p=$!; exec 3>'" << rohr.string()
                        << "'; head -c 4194304 >&3; sleep 1; kill -9 $p; wait $p; exit $?;; esac\n"
                           "exec restic \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  EXPECT_EQ(u.helfer({{"KORVANE_RESTIC", skript.string()}}), 1);
  EXPECT_EQ(u.status()->zustand, "fehler");
  EXPECT_EQ(u.staende().size(), 0u);

  // The copy ends early: restic ends well with a cut-off stream, and that
  // snapshot is forgotten again.
  sh("dd if='" + u.bild.string() + "' of='" + (u.ordner.pfad() / "kurz.img").string() + "' bs=1M skip=34 count=8 status=none");
  EXPECT_EQ(u.helfer({{"KORVANE_SYSTEMPARTITION", "2:" + (u.ordner.pfad() / "kurz.img").string()}}), 1);
  EXPECT_EQ(u.status()->meldung, "Lesen fehlgeschlagen: Ende des Datenträgers");
  EXPECT_EQ(u.staende().size(), 0u);
}

// A storage that stops answering after the upload: the prune or unlocking
// hangs, is ended at its time limit with what it started, and the new
// snapshot stays with the limit named in the note.
TEST(SystemsicherungHelfer, ACleanUpThatHangsEndsAtItsTimeLimit) {
  Umfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  const auto spur = u.ordner.pfad() / "haengt-pid";
  // The prune hangs; or the forget finds the repository locked and unlocking hangs.
  for (const std::string befehl : {"forget", "unlock"}) {
    const auto skript = u.ordner.pfad() / "restic-haengt";
    std::ofstream(skript) << "#!/bin/sh\ncase \"$1\" in " << befehl << ") sleep 600 & echo $! > '" << spur.string()
                          << "'; wait; exit 0;; forget) echo 'unable to create lock in backend: repository is already locked "
                             "exclusively by PID 1' >&2; exit 1;; esac\nexec restic \"$@\"\n";
    ::chmod(skript.c_str(), 0755);
    fs::remove(spur);
    const auto vorher = u.staende().size();
    EXPECT_EQ(u.helfer({{"KORVANE_RESTIC", skript.string()}, {"KORVANE_RESTIC_FRIST_MS", "1000"}}), 0) << befehl;
    EXPECT_EQ(u.status()->zustand, "fertig") << befehl;
    EXPECT_EQ(u.status()->meldung, "Hinweis: „restic-haengt“ lief länger als 1 Sekunde und wurde beendet.") << befehl;
    EXPECT_EQ(u.staende().size(), vorher + 1) << befehl;
    auto pid = kv::datei::lesen(spur);
    ASSERT_TRUE(pid) << befehl;
    while (!pid->empty() && pid->back() == '\n') pid->pop_back();
    bool weg = false;
    for (int i = 0; i < 200 && !weg; ++i) {
      const auto stat = kv::datei::lesen("/proc/" + *pid + "/stat");
      weg = !stat || stat->find(") Z") != std::string::npos;
      if (!weg) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(weg) << befehl << ": the hanging child outlived the limit";
  }
}

// A storage that stops taking the upload: restic takes nothing more of the
// stream, is ended once the byte count stood still for the limit, and the
// run names the stall; no snapshot stays.
TEST(SystemsicherungHelfer, AnUploadThatStandsStillIsEnded) {
  Umfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  const auto skript = u.ordner.pfad() / "restic-steht";
  std::ofstream(skript) << "#!/bin/sh\ncase \"$1\" in backup) exec sleep 600;; esac\nexec restic \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  EXPECT_EQ(u.helfer({{"KORVANE_RESTIC", skript.string()}, {"KORVANE_RESTIC_STILLSTAND_MS", "1000"}}), 1);
  EXPECT_EQ(u.status()->meldung, "Der Speicher nimmt keine Daten mehr an – restic wurde beendet. Bitte später erneut versuchen.");
  EXPECT_EQ(u.staende().size(), 0u);
  // A limit that is not reached leaves the run alone.
  EXPECT_EQ(u.helfer({{"KORVANE_RESTIC_STILLSTAND_MS", "60000"}}), 0) << u.status()->meldung.value_or("");
  EXPECT_EQ(u.staende().size(), 1u);
}

TEST(SystemsicherungHelfer, APartitionMountedWritableIsRefused) {
  Umfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  std::string loop = sh("losetup -f --show -o " + std::to_string(34 * MiB) + " --sizelimit " + std::to_string(64 * MiB) + " '" +
                        u.bild.string() + "'");
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  const auto punkt = u.ordner.pfad() / "eingehaengt";
  fs::create_directories(punkt);
  struct Aushaengen {
    std::string loop, punkt;
    ~Aushaengen() { (void)prozess_ausfuehren("sh", {"-c", "umount '" + punkt + "' 2>/dev/null; losetup -d " + loop}); }
  } aushaengen{loop, punkt.string()};
  sh("mount " + loop + " '" + punkt.string() + "'");
  EXPECT_EQ(u.helfer({{"KORVANE_SYSTEMPARTITION", "2:" + loop}}), 1);
  EXPECT_EQ(u.status()->meldung, "Keine Momentaufnahme möglich: die Partition ist beschreibbar eingehängt (" + punkt.string() + ")");
  EXPECT_EQ(u.staende().size(), 0u);
  // Mounted read-only it is read as it is.
  sh("mount -o remount,ro '" + punkt.string() + "'");
  EXPECT_EQ(u.helfer({{"KORVANE_SYSTEMPARTITION", "2:" + loop}}), 0) << u.status()->meldung.value_or("");
  EXPECT_EQ(u.staende().size(), 1u);
}

TEST(SystemsicherungHelfer, StatusIsRefreshedEveryThreeSecondsWhileItRuns) {
  Umfeld u;
  const auto skript = u.ordner.pfad() / "restic-langsam";
  std::ofstream(skript) << "#!/bin/sh\nsleep 8\necho '[]'\n";
  ::chmod(skript.c_str(), 0755);
  u.auftrag(u.auftrag_fuer("staende"));
  auto lauf = std::async(std::launch::async, [&] { return u.helfer({{"KORVANE_RESTIC", skript.string()}}); });
  std::set<std::int64_t> zeiten;
  while (lauf.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    auto t = kv::datei::lesen(u.daten / "ausgabe/status.json");
    if (!t) continue;
    auto s = kv::systemsicherung_win::helfer_status_lesen(*t);
    if (s && s->zustand == "laeuft") zeiten.insert(s->zeit);
  }
  EXPECT_EQ(lauf.get(), 0);
  // The first write and at least two refreshes, each later than the one before.
  EXPECT_GE(zeiten.size(), 3u);
  EXPECT_EQ(u.status()->ergebnis, "[]\n");
}

// The set-up mode of the test program installs that program; the channel
// hands the installed helper a backup through the unit, which the stand-in
// systemctl starts as systemd would, and follows the real run to its end.
TEST(SystemsicherungHelfer, TheInstalledProgramBacksUpTheImageThroughTheChannel) {
  namespace kanal = kv::systemsicherung_win::kanal;
  using kv::systemsicherung::Fortschritt;
  Umfeld u;
  u.repo_anlegen();
  fs::remove_all(u.wurzel / "opt");  // the set-up lays out the install folder itself
  const fs::path jobs = u.ordner.pfad() / "jobs";
  fs::create_directories(jobs);
  ::chmod(jobs.c_str(), 0700);
  const std::string job = kv::systemsicherung_win::geheim_json({GERAET, PASSWORT, "0"});
  kv::datei::atomar_schreiben(jobs / "einrichten.json", job, {.modus_neu = 0600, .modus_erzwingen = true}).value();
  ProzessOptionen o;
  o.umgebung = {{"KORVANE_SYSTEMWURZEL", u.wurzel.string()}};
  auto r = prozess_ausfuehren(KV_HEADLESS_BIN,
                              {"--kv-systemsicherung-einrichten", (jobs / "einrichten.json").string(), kv::sha256_hex(job)}, o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->exit_code, 0) << kv::datei::lesen(u.daten / "ausgabe/einrichten-fehler.txt").value_or("");
  const fs::path installiert = u.wurzel / "opt/korvane-systemsicherung/korvane-sicherung";
  ASSERT_TRUE(kv::datei::lesen(installiert) == kv::datei::lesen(KV_HEADLESS_BIN)) << "the set-up did not install the running program";

  // The channel runs in this process: the helper it starts inherits the test's settings.
  std::deque<kv::testing::Umgebung> einstellungen;
  for (const auto& [name, wert] : u.umgebung) einstellungen.emplace_back(name.c_str(), wert);
  ASSERT_TRUE(kanal::eingerichtet_lesen(GERAET));
  const fs::path bin = kv::testing::systemctl_stellvertreter(u.ordner.pfad() / "bin").parent_path();
  einstellungen.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
  kv::systemsicherung::fortschritt_setzen(std::nullopt);
  std::vector<Fortschritt> gesehen;
  auto uhr = kanal::system_uhr();
  const auto schlafen = uhr.schlafen;
  uhr.schlafen = [&](std::stop_token stop, std::chrono::milliseconds) {
    if (auto f = kv::systemsicherung::fortschritt_lesen()) gesehen.push_back(*f);
    return schlafen(stop, std::chrono::milliseconds(100));  // polls often enough to see the upload step
  };
  auto a = kanal::helfer_auftrag_ausfuehren("sichern", u.repo(), {0, 0, 0}, std::nullopt, {}, uhr);
  ASSERT_TRUE(a) << kv::api_fehler_text(a.error());
  EXPECT_EQ(a->zustand, "fertig");
  ASSERT_TRUE(a->neu);
  EXPECT_GT(*a->neu, 3000000u);
  EXPECT_FALSE(fs::exists(u.daten / "auftrag/auftrag.json"));
  // The installed helper ends right after its last status: it holds the lock until then.
  const int sperre = ::open((u.daten / "sperre").c_str(), O_RDONLY);
  ASSERT_GE(sperre, 0);
  bool frei = false;
  for (int i = 0; i < 600 && !(frei = ::flock(sperre, LOCK_EX | LOCK_NB) == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(sperre);
  EXPECT_TRUE(frei) << "the installed helper did not end";

  std::uint64_t abweichend = 0;
  const auto g = u.gespeicherter_strom(abweichend);
  ASSERT_EQ(g.fehler, "");
  EXPECT_EQ(abweichend, 0u);
  EXPECT_EQ(g.kopf["rechner"], "rechner-eins");
  const auto staende = u.staende();
  ASSERT_EQ(staende.size(), 1u);
  EXPECT_EQ(staende[0]["hostname"], "rechner-eins");

  // The progress followed the run: the upload with the planned total, then the clean-up.
  const std::string hochladen = "Abbild wird verschlüsselt hochgeladen (nur geänderte Teile, das erste Mal dauert lange) …";
  const auto beim_hochladen =
      std::find_if(gesehen.begin(), gesehen.end(), [&](const Fortschritt& f) { return f.schritt == hochladen; });
  ASSERT_NE(beim_hochladen, gesehen.end());
  EXPECT_EQ(beim_hochladen->bytes_gesamt, g.daten_bytes);
  ASSERT_TRUE(beim_hochladen->prozent);
  EXPECT_LE(*beim_hochladen->prozent, 100.0);
  EXPECT_EQ(kv::systemsicherung::fortschritt_lesen(), (Fortschritt{"Alte Stände werden aufgeräumt …", {}, {}, {}}));
  kv::systemsicherung::fortschritt_setzen(std::nullopt);
}

}  // namespace

namespace {

// The system partition as an LVM group on a loop device (made by lvm2
// without device-mapper): the root volume in two segments around a swap
// volume, ext4 in it, free extents after it. Stand-ins for lvcreate and
// lvremove come first in PATH: lvcreate copies the root volume as its
// snapshot, then changes the volume and the area before the first extent.
struct LvmUmfeld : Umfeld {
  std::string vg = "kvt" + std::to_string(::getpid());
  std::string loop;
  fs::path bin = ordner.pfad() / "bin";
  fs::path protokoll = ordner.pfad() / "lvm.log";
  fs::path vorher = ordner.pfad() / "vorher.img";

  LvmUmfeld() {
    const std::string o = ordner.pfad().string();
    loop = sh("losetup -f --show -o " + std::to_string(34 * MiB) + " --sizelimit " + std::to_string(64 * MiB) + " '" + bild.string() + "'");
    while (!loop.empty() && loop.back() == '\n') loop.pop_back();
    const std::string lvm = "LVM_SUPPRESS_FD_WARNINGS=1 ";
    sh(lvm + "pvcreate -q -ff -y " + loop + " >/dev/null && " + lvm + "vgcreate -q --driverloaded n " + vg + " " + loop + " >/dev/null && " +
       lvm + "lvcreate -q --driverloaded n -an -Zn -L 20M -n root " + vg + " >/dev/null 2>&1 && " + lvm +
       "lvcreate -q --driverloaded n -an -Zn -L 8M -n swap " + vg + " >/dev/null 2>&1 && " + lvm + "lvextend -q --driverloaded n -L +20M " +
       vg + "/root >/dev/null 2>&1");
    const std::string segmente = sh("lvs --driverloaded n --segments --noheadings -o seg_pe_ranges " + vg + "/root 2>/dev/null");
    EXPECT_NE(segmente.find(":0-4"), std::string::npos) << segmente;
    EXPECT_NE(segmente.find(":7-11"), std::string::npos) << segmente;
    // ext4 in the volume: its first 20 MiB at 1 MiB, the rest at 29 MiB of the partition; random bytes in the swap volume.
    sh("cd '" + o + "' && mkdir -p lvsys && head -c 5000000 /dev/urandom > lvsys/daten && head -c 2M /dev/urandom > lvsys/swapfile && "
       "mkswap lvsys/swapfile >/dev/null 2>&1 && mke2fs -q -F -t ext4 -d lvsys lv.img 40M && "
       "dd if=lv.img of=" + loop + " bs=1M count=20 seek=1 conv=notrunc status=none && "
       "dd if=lv.img of=" + loop + " bs=1M skip=20 count=20 seek=29 conv=notrunc status=none && "
       "head -c 8M /dev/urandom | dd of=" + loop + " bs=1M seek=21 conv=notrunc status=none && "
       "dd if=" + loop + " of=vorher.img bs=1M status=none");
    fs::create_directories(bin);
    std::ofstream(bin / "lvcreate") << "#!/bin/sh\necho \"lvcreate $*\" >> '" << protokoll.string() << "'\n"
                                    << "while [ $# -gt 1 ]; do [ \"$1\" = --name ] && name=$2; shift; done\n"
                                    << "mkdir -p \"$KORVANE_SYSTEMWURZEL/dev/" << vg << "\"\nziel=\"$KORVANE_SYSTEMWURZEL/dev/" << vg
                                    << "/$name\"\n"
                                    << "dd if=" << loop << " of=\"$ziel\" bs=1M skip=1 count=20 status=none\n"
                                    << "dd if=" << loop << " of=\"$ziel\" bs=1M skip=29 count=20 seek=20 conv=notrunc status=none\n"
                                    << "head -c 40M /dev/urandom | dd of=" << loop << " bs=1M seek=1 count=20 conv=notrunc status=none iflag=fullblock\n"
                                    << "head -c 4096 /dev/urandom | dd of=" << loop << " bs=4096 seek=128 conv=notrunc status=none\n";
    std::ofstream(bin / "lvremove") << "#!/bin/sh\necho \"lvremove $*\" >> '" << protokoll.string() << "'\n"
                                    << "rm -f \"$KORVANE_SYSTEMWURZEL/dev/$2\"\n";
    ::chmod((bin / "lvcreate").c_str(), 0755);
    ::chmod((bin / "lvremove").c_str(), 0755);
    std::ofstream(protokoll).flush();
    umgebung.emplace_back("KORVANE_SYSTEMPARTITION", "2:" + loop);
    umgebung.emplace_back("KORVANE_SYSTEMVOLUME", vg + "/root");
    umgebung.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
  }
  ~LvmUmfeld() {
    (void)prozess_ausfuehren("sh", {"-c", "LVM_SUPPRESS_FD_WARNINGS=1 vgremove -q -f --driverloaded n " + vg + " >/dev/null 2>&1; losetup -d " + loop});
  }
  std::string log() const { return kv::datei::lesen(protokoll).value_or(""); }
};

TEST(SystemsicherungHelferLvm, TheStreamHoldsTheSnapshotAndTheAreaAsBefore) {
  LvmUmfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  ASSERT_EQ(u.helfer(), 0) << u.status()->meldung.value_or("");
  const std::string log = u.log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("lvcreate --snapshot --permission r --extents 100%FREE --name (korvane-[0-9a-f]{8}) " +
                                                   u.vg + "/root\n")))
      << log;
  const std::string id = u.vg + "/" + m[1].str();
  EXPECT_NE(log.find("lvremove -y " + id + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(u.daten / "schatten.txt"));
  EXPECT_FALSE(fs::exists(u.wurzel / "dev" / id));

  const auto strom_pfad = u.ordner.pfad() / "strom";
  sh("restic dump -q latest /windows-systemabbild.kvsys > '" + strom_pfad.string() + "'", u.restic_umgebung());
  const std::string strom = kv::datei::lesen(strom_pfad).value();
  const std::string vorher = kv::datei::lesen(u.vorher).value();
  const int fd = ::open(u.bild.c_str(), O_RDONLY);
  std::uint64_t abweichend = 0, in_swap_oder_frei = 0, vor_erstem_extent = 0;
  const std::uint64_t teil = 34 * MiB;
  const auto g = kv::testing::abbild_lesen(strom, [&](std::uint64_t off, std::string_view d) {
    for (std::uint64_t i = 0; i < d.size(); i += 512) {
      const std::uint64_t p = off + i;
      const std::size_t n = std::min<std::size_t>(512, d.size() - i);
      std::string soll(n, '\0');
      if (p >= teil && p < teil + 64 * MiB) {
        soll = vorher.substr(p - teil, n);
        const std::uint64_t r = p - teil;
        in_swap_oder_frei += (r >= 21 * MiB && r < 29 * MiB) || (r >= 49 * MiB && r < 61 * MiB);
        vor_erstem_extent += r < MiB ? n : 0;
      } else {
        (void)::pread(fd, soll.data(), n, static_cast<off_t>(p));
      }
      abweichend += soll != d.substr(i, n);
    }
  });
  ::close(fd);
  ASSERT_EQ(g.fehler, "");
  EXPECT_EQ(abweichend, 0u);
  EXPECT_EQ(in_swap_oder_frei, 0u);
  EXPECT_EQ(vor_erstem_extent, MiB);
  EXPECT_EQ(g.saetze[2]["modus"], "ntfs");
  EXPECT_EQ(g.saetze[2]["laenge"], 64 * MiB);
  EXPECT_GT(g.daten_bytes, (1 + 33 + 1 + 1) * MiB + 5000000);
}

TEST(SystemsicherungHelferLvm, SnapshotsAreRemovedAfterFailuresAndKilledRuns) {
  LvmUmfeld u;
  u.repo_anlegen();
  u.auftrag(u.auftrag_fuer("sichern"));
  // A run killed earlier left its snapshot's ID; a wrong password fails this run after its snapshot.
  kv::datei::atomar_schreiben(u.daten / "schatten.txt", u.vg + "/korvane-0123abcd\n").value();
  kv::datei::atomar_schreiben(u.daten / "konfig.json", kv::systemsicherung_win::geheim_json({GERAET, "falsch", "S"})).value();
  EXPECT_EQ(u.helfer(), 1);
  std::string log = u.log();
  EXPECT_EQ(log.find("lvremove -y " + u.vg + "/korvane-0123abcd\n"), 0u) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("--name (korvane-[0-9a-f]{8}) ")));
  EXPECT_NE(log.find("lvremove -y " + u.vg + "/" + m[1].str() + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(u.daten / "schatten.txt"));

  // An ID of another form is never handed to lvremove, and its file goes.
  std::ofstream(u.protokoll, std::ios::trunc).flush();
  for (std::string fremd : {u.vg + "/root", u.vg + "/korvane-0123ABCD", std::string("-y/korvane-0123abcd"), u.vg + "/korvane-0123abcd0"}) {
    kv::datei::atomar_schreiben(u.daten / "schatten.txt", fremd).value();
    std::ofstream(u.protokoll, std::ios::trunc).flush();
    EXPECT_EQ(u.helfer(), 1);
    EXPECT_EQ(u.log().find("lvremove -y " + fremd), std::string::npos) << fremd;
    EXPECT_EQ(u.log().rfind("lvremove", 0), std::string::npos) << fremd << ": " << u.log();
  }

  // A full group: its text, no snapshot.
  sh("LVM_SUPPRESS_FD_WARNINGS=1 lvcreate -q --driverloaded n -an -Zn -l 100%FREE -n voll " + u.vg + " >/dev/null 2>&1");
  std::ofstream(u.protokoll, std::ios::trunc).flush();
  EXPECT_EQ(u.helfer(), 1);
  EXPECT_EQ(u.status()->meldung, "Keine Momentaufnahme möglich: keine freien Extents in der Volume-Gruppe");
  EXPECT_EQ(u.log(), "");
}

}  // namespace
