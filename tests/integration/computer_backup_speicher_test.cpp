// The device repositories in the service's storage as the window application
// reaches them: restic through its rclone backend, and the local restic
// server for the helper, with real rclone and restic behind the service's
// WebDAV face.
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "platform/prozess.hpp"
#include "rclone_peers.hpp"
#include "systemsicherung/restic_zugriff.hpp"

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
