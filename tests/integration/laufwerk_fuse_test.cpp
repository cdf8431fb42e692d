// The network drive with the real rclone over FUSE against the service's
// WebDAV face; every test unmounts what it mounted, also when it fails.
#include <signal.h>
#include <sys/stat.h>

#include "app/schliessen.hpp"
#include "cloud/laufwerk.hpp"
#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

bool warten_bis(const std::function<bool()>& ok, int sekunden = 20) {
  for (int i = 0; i < sekunden * 20; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

// The rclone children of a process, from every thread's list.
std::vector<pid_t> rclone_kinder(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "children");
    for (pid_t k; in >> k;)
      if (kv::datei::lesen("/proc/" + std::to_string(k) + "/comm").value_or("") == "rclone\n") out.push_back(k);
  }
  return out;
}

// A process that has not ended (a zombie has).
bool lebt(pid_t pid) {
  auto stat = kv::datei::lesen("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto klammer = stat->rfind(')');
  return klammer != std::string::npos && klammer + 2 < stat->size() && (*stat)[klammer + 2] != 'Z';
}

// Processes whose arguments hold "mount" and the folder.
std::vector<pid_t> mounts_auf(const std::filesystem::path& ordner) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || !lebt(std::stoi(name))) continue;
    const std::string roh = kv::datei::lesen(e.path() / "cmdline").value_or("");
    std::vector<std::string> args;
    for (std::size_t a = 0, b; a < roh.size(); a = b + 1) {
      b = roh.find('\0', a);
      if (b == std::string::npos) b = roh.size();
      args.push_back(roh.substr(a, b - a));
    }
    if (std::find(args.begin(), args.end(), "mount") != args.end() && std::find(args.begin(), args.end(), ordner.string()) != args.end())
      out.push_back(std::stoi(name));
  }
  return out;
}

class Laufwerk : public ::testing::Test {
 protected:
  Laufwerk() : dienst(c, "anna", "pw-anna") {
    std::ofstream(dienst.baum / "Persoenlich" / "da.txt") << "vom Dienst";
    std::ofstream(dienst.baum / "oben.txt") << "Konto";
    ziel = c.u.ordner.pfad() / "home" / "Korvane";
    a = std::make_unique<A>(c.u.ordner.pfad() / "daten");
    auto login = a->rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}});
    EXPECT_TRUE(login.ok) << A::wert(login);
  }
  ~Laufwerk() override {
    if (a) kv::cloud::drive_stop(*a->state->drive);
    if (kv::cloud::ist_eingehaengt(ziel)) kvtest::PrivateSitzung::lauf({"fusermount3", "-uz", ziel.string()}, {});
  }
  Json einhaengen(const std::string& scope) {
    return A::wert(a->rufen("drive_mount", {{"config", {{"target", ziel.string()}, {"scope", scope}, {"auto", true}}}}));
  }
  Json status() { return A::wert(a->rufen("drive_status")); }
  std::filesystem::path log() const { return c.u.ordner.pfad() / "state" / "ch.korvane.download" / "logs" / "laufwerk.log"; }

  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst;
  std::filesystem::path ziel;
  std::unique_ptr<A> a;
};

TEST_F(Laufwerk, PersonalAreaMountedReadWrittenAndUnmounted) {
  auto s = einhaengen("x");
  ASSERT_EQ(s["mounted"], true) << s;
  EXPECT_EQ(s["target"], ziel.string());
  EXPECT_EQ(s["scope"], "perso");
  EXPECT_EQ(s["message"], nullptr);
  EXPECT_EQ(s["driverOk"], true);
  EXPECT_EQ(s["config"], Json({{"target", ziel.string()}, {"scope", "perso"}, {"auto", true}}));
  EXPECT_TRUE(kv::cloud::ist_eingehaengt(ziel));
  EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
  { std::ofstream(ziel / "neu.txt") << "vom Laufwerk"; }
  EXPECT_TRUE(warten_bis([&] { return kv::datei::lesen(dienst.baum / "Persoenlich" / "neu.txt").value_or("") == "vom Laufwerk"; }));

  auto weg = A::wert(a->rufen("drive_unmount"));
  EXPECT_EQ(weg["mounted"], false);
  EXPECT_EQ(weg["target"], nullptr);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
  // Nothing to read in the folder any more, and no rclone left recording a call in flight.
  EXPECT_TRUE(std::filesystem::is_empty(ziel));
}

TEST_F(Laufwerk, WholeAccountAndTheTargetRules) {
  auto s = einhaengen("alles");
  ASSERT_EQ(s["mounted"], true) << s;
  EXPECT_EQ(*kv::datei::lesen(ziel / "oben.txt"), "Konto");
  EXPECT_TRUE(std::filesystem::is_directory(ziel / "Persoenlich"));
  const auto vorher = c.aufnahme.aufrufe().size();
  // A second mount into a folder that is now a mount point stops the first, then mounts again.
  auto wieder = einhaengen("perso");
  ASSERT_EQ(wieder["mounted"], true) << wieder;
  EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
  EXPECT_GT(c.aufnahme.aufrufe().size(), vorher);
  kv::cloud::drive_stop(*a->state->drive);

  const auto voll = c.u.ordner.pfad() / "voll";
  std::filesystem::create_directories(voll);
  std::ofstream(voll / "x") << "x";
  const std::string text = "Bitte einen leeren Ordner mit vollständigem Pfad als Ziel wählen (nicht „/“).";
  const auto aufrufe = c.aufnahme.aufrufe().size();
  for (const std::string& t : {std::string("relativ"), std::string("/"), std::string(""), voll.string(), std::string("/proc")})
    EXPECT_EQ(A::wert(a->rufen("drive_mount", {{"config", {{"target", t}}}})), Json({{"code", "other"}, {"message", text}})) << t;
  EXPECT_EQ(c.aufnahme.aufrufe().size(), aufrufe);
}

TEST_F(Laufwerk, RcloneKilledFromOutsideIsNoticedAndCleanedUp) {
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  pid_t pid;
  {
    std::lock_guard lock(a->state->drive->mount_sperre);
    pid = a->state->drive->mount->pid;
  }
  ::kill(pid, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto s = status();
  EXPECT_EQ(s["mounted"], false);
  EXPECT_EQ(s["message"], "Laufwerk wurde getrennt (rclone beendet, signal: 9).");
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
  // The message stays until the next mount.
  EXPECT_EQ(A::wert(a->rufen("drive_unmount"))["message"], "Laufwerk wurde getrennt (rclone beendet, signal: 9).");
}

TEST_F(Laufwerk, ARejectedLoginAfterTheOffsetEndsTheMount) {
  { std::ofstream(log(), std::ios::app) << "2024/01/01 ERROR : /: 401 Unauthorized (vor dem Einhaengen)\n"; }
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  EXPECT_EQ(status()["mounted"], true);
  auto offset = [&] {
    std::lock_guard lock(a->state->drive->mount_sperre);
    return a->state->drive->mount ? a->state->drive->mount->log_offset : 0;
  };
  auto anhaengen = [&](const std::string& text) { std::ofstream(log(), std::ios::app | std::ios::binary) << text; };
  // 600 KiB of harmless lines: one status reads at most 512 KiB of them, the next the rest.
  std::string zeilen;
  while (zeilen.size() < 600 * 1024) zeilen += "2024/01/01 NOTICE: eine harmlose Zeile, die nur den Platz im Protokoll füllt\n";
  const auto vorher = offset();
  anhaengen(zeilen);
  EXPECT_EQ(status()["mounted"], true);
  EXPECT_GT(offset(), vorher);
  EXPECT_LE(offset(), vorher + 512 * 1024);
  EXPECT_EQ(status()["mounted"], true);
  EXPECT_EQ(offset(), std::filesystem::file_size(log()));
  // Bytes that are not UTF-8 do not blind the check; a line still being written waits for its end.
  const std::string halb = "2024/01/01 ERROR : /: 401 Unauth";
  anhaengen("2024/01/01 NOTICE: \xff\xfe kaputt\n" + halb);
  EXPECT_EQ(status()["mounted"], true);
  EXPECT_EQ(offset(), std::filesystem::file_size(log()) - halb.size());
  anhaengen("orized\n");
  auto s = status();
  EXPECT_EQ(s["mounted"], false);
  EXPECT_EQ(s["message"], "Laufwerk getrennt: Der Server hat die Anmeldung abgelehnt – Kennwort geändert? Bitte neu anmelden.");
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
}

TEST_F(Laufwerk, AMountWhoseSettingsCannotBeStoredStaysMountedAndSaysWhy) {
  // settings.json turns into a folder after the store was opened: every save fails.
  const auto einstellungen = c.u.ordner.pfad() / "daten" / "settings.json";
  std::filesystem::remove(einstellungen);
  std::filesystem::create_directories(einstellungen / "besetzt");
  auto s = einhaengen("perso");
  EXPECT_EQ(s["mounted"], true) << s;
  auto store = a->app.store();
  ASSERT_TRUE(store);
  auto grund = (*store)->setzen_und_speichern("probe", 1);
  ASSERT_FALSE(grund);
  EXPECT_EQ(s["message"], grund.error()) << s;
  EXPECT_TRUE(kv::cloud::ist_eingehaengt(ziel));
  EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
}

TEST_F(Laufwerk, AMountEndingAtOnceQuotesOnlyItsOwnLogLines) {
  // A stand-in for rclone's mount that ends at once, writing the given line to its log first.
  const auto skript = c.u.ordner.pfad() / "bin" / "mount-rclone";
  std::ofstream(skript) << "#!/bin/sh\n" << kvtest::sh_argument_nach("--log-file", "log")
                        << "case \" $* \" in *' mount '*) [ -n \"$ZEILE\" ] && printf '%s\\n' \"$ZEILE\" >> \"$log\"; exit 1 ;; esac\n"
                           "exec '" << c.aufnahme.programm().string() << "' \"$@\"\n";
  ::chmod(skript.c_str(), 0755);
  ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
  std::filesystem::create_directories(log().parent_path());
  { std::ofstream(log(), std::ios::app) << "2024/01/01 ERROR : alt: ein Fehler des vorigen Einhängens\n"; }
  const std::pair<std::string, std::string> faelle[] = {
      {"", "Details in laufwerk.log"},
      {"2024/01/01 ERROR : /x: mountpoint path already exists", "mountpoint path already exists"},
      {"", "Details in laufwerk.log"},
  };
  for (const auto& [zeile, detail] : faelle) {
    ::setenv("ZEILE", zeile.c_str(), 1);
    EXPECT_EQ(einhaengen("perso"), Json({{"code", "other"}, {"message", "Laufwerk konnte nicht eingebunden werden. " + detail}})) << zeile;
  }
  ::unsetenv("ZEILE");
}

TEST_F(Laufwerk, PasswordChangeRemountsSignOutAndExitUnmount) {
  ASSERT_EQ(einhaengen("perso")["mounted"], true);
  // The service takes the new password; the drive follows it.
  c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.passwort = "neu"; });
  dienst.dav.neu_starten("neu");
  auto r = a->rufen("kennwort_geaendert", {{"neu", "neu"}});
  ASSERT_TRUE(r.ok) << A::wert(r);
  EXPECT_EQ(status()["mounted"], true);
  std::size_t mounts = 0;
  for (const auto& b : c.aufnahme.befehle()) mounts += b == "mount";
  EXPECT_EQ(mounts, 2u);

  EXPECT_TRUE(a->rufen("logout", {{"forget", false}}).ok);
  EXPECT_EQ(status()["mounted"], false);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));

  // At exit a mount ends too.
  auto login = a->rufen("login", {{"username", "anna"}, {"password", "neu"}, {"remember", false}});
  ASSERT_TRUE(login.ok) << A::wert(login);
  auto s = einhaengen("perso");
  ASSERT_EQ(s["mounted"], true) << s;
  kv::app::beenden_ausfuehren(a->state);
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
}

// The drive in runs of the real program (the headless shell) on one data folder.
class LaufwerkImProgramm : public Laufwerk {
 protected:
  kvtest::Shell programm() {
    auto umgebung = c.u.umgebung;
    for (auto& [name, wert] : umgebung)
      if (name == "KORVANE_DIENST_BASIS") wert = dienst.nginx.basis();
    return kvtest::Shell(c.u.ordner.pfad() / "daten-programm", umgebung);
  }
  // Signs in and mounts; the mount's rclone.
  pid_t einhaengen_im_programm(kvtest::Shell& s) {
    auto login = s.rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}});
    EXPECT_TRUE(login.contains("ok")) << login;
    auto m = s.rufen("drive_mount", {{"config", {{"target", ziel.string()}, {"scope", "perso"}, {"auto", false}}}});
    EXPECT_EQ(m["ok"]["mounted"], true) << m;
    EXPECT_EQ(*kv::datei::lesen(ziel / "da.txt"), "vom Dienst");
    auto kinder = rclone_kinder(s.pid());
    EXPECT_EQ(kinder.size(), 1u);
    return kinder.empty() ? -1 : kinder.front();
  }
};

TEST_F(LaufwerkImProgramm, AKilledProgramTakesItsRcloneAlongAndTheNextStartMountsAgain) {
  pid_t rclone;
  {
    auto s = programm();
    rclone = einhaengen_im_programm(s);
    ASSERT_GT(rclone, 0);
    ::kill(s.pid(), SIGKILL);
  }
  // rclone got the end of the program as a termination request.
  EXPECT_TRUE(warten_bis([&] { return !lebt(rclone); }));

  // The next start mounts again. This time rclone and the program end at
  // once: the folder stays mounted with nobody serving it, and the start
  // after that unmounts it before anything else.
  {
    auto s = programm();
    rclone = einhaengen_im_programm(s);
    ASSERT_GT(rclone, 0);
    ::kill(rclone, SIGKILL);
    ::kill(s.pid(), SIGKILL);
  }
  EXPECT_TRUE(kv::cloud::ist_eingehaengt(ziel));
  {
    auto s = programm();
    EXPECT_EQ(s.rufen("drive_status")["ok"]["mounted"], false);
    EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
    einhaengen_im_programm(s);
    EXPECT_EQ(s.rufen("drive_unmount")["ok"]["mounted"], false);
  }
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
}

TEST_F(LaufwerkImProgramm, AMountOrphanedByAnEarlierRunIsEndedAtTheNextStart) {
  {
    auto s = programm();
    einhaengen_im_programm(s);
    EXPECT_EQ(s.rufen("drive_unmount")["ok"]["mounted"], false);
  }
  // An rclone of an earlier version of the program, left running on the folder
  // with nobody as its parent (a daemon over a local stand-in of the remote).
  const auto quelle = c.u.ordner.pfad() / "verwaist";
  std::filesystem::create_directories(quelle);
  std::ofstream(quelle / "alt.txt") << "alt";
  {
    kvtest::Kind waise({"rclone", "mount", "korvane:" + quelle.string(), ziel.string(), "--config", "/dev/null", "--daemon"},
                       {{"RCLONE_CONFIG_KORVANE_TYPE", "local"}}, false);
    EXPECT_EQ(waise.warten(), 0);
  }
  ASSERT_TRUE(warten_bis([&] { return kv::datei::lesen(ziel / "alt.txt").value_or("") == "alt"; }));
  ASSERT_EQ(mounts_auf(ziel).size(), 1u);
  {
    auto s = programm();
    EXPECT_EQ(s.rufen("drive_status")["ok"]["mounted"], false);
    EXPECT_TRUE(mounts_auf(ziel).empty());
    EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
    einhaengen_im_programm(s);
    EXPECT_EQ(s.rufen("drive_unmount")["ok"]["mounted"], false);
  }
}

TEST_F(Laufwerk, SetAutoChangesOnlyAuto) {
  EXPECT_EQ(A::wert(a->rufen("drive_set_auto", {{"auto", true}})), nullptr);
  EXPECT_EQ(status()["config"], Json({{"target", (c.u.ordner.pfad() / "home" / "Korvane").string()}, {"scope", "perso"}, {"auto", true}}));
  EXPECT_EQ(status()["mounted"], false);
  EXPECT_TRUE(c.aufnahme.aufrufe().empty());
}

}  // namespace
