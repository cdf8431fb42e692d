// The download queue through the headless command shell, against nginx as a
// real range server in front of the fake service.
#include <signal.h>

#include <fstream>

#include "download_hilfen.hpp"
#include "nginx_peer.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::gleiche_bytes;
using kvtest::item;
using kvtest::Json;
using kvtest::warten_bis_fertig;
using kvtest::zufallsdatei;

// The fake service for the sign-in, nginx for the files, and the shell's environment.
struct Umfeld : kvtest::Umfeld {
  Umfeld() : nginx(ordner.pfad() / "nginx", dienst.zertifikate(), dienst.basis()) {
    kvfake::Nutzer anna;
    anna.passwort = "geheim";
    dienst.nutzer_anlegen("anna", anna);
    for (auto& [k, v] : umgebung)
      if (k == "KORVANE_DIENST_BASIS") v = nginx.basis();
  }
  fs::path ziel() const { return ordner.pfad() / "ziel"; }
  kvtest::Nginx nginx;
};

// The running headless shell of a data folder, found by its command line.
pid_t shell_pid(const fs::path& daten) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string zeile((std::istreambuf_iterator<char>(in)), {});
    if (zeile == std::string(KV_HEADLESS_BIN) + '\0' + daten.string() + '\0') return std::stoi(e.path().filename());
  }
  return -1;
}

Json anmelden(kvtest::Shell& sh) {
  return sh.rufen("login", {{"username", "anna"}, {"password", "geheim"}, {"remember", false}});
}

TEST(DownloadQueue, FilesAndFoldersFromARangeServer) {
  Umfeld u;
  zufallsdatei(u.nginx.datei("/Filme/klein.bin"), 100'000);
  zufallsdatei(u.nginx.datei("/Filme/gross.bin"), 70ull << 20);  // fetched in parts
  zufallsdatei(u.nginx.datei("/Filme/Serie/e1.bin"), 5000);
  zufallsdatei(u.nginx.datei("/Filme/Serie/Staffel/e2.bin"), 7000);
  u.nginx.liste("/Filme/Serie/", Json::parse(R"([{"name":"Staffel","mode":2147483648},{"name":"e1.bin","size":5000},)"
                                             R"(["verweis",1,134217728,null]])"));
  u.nginx.liste("/Filme/Serie/Staffel", Json::parse(R"([["e2.bin",7000,0,"2024-01-01"]])"));

  auto sh = u.shell();
  ASSERT_EQ(anmelden(sh), kvtest::OK_NULL);
  auto antwort = sh.rufen("enqueue", {{"items", {item("/Filme/klein.bin", false, 100'000), item("/Filme/gross.bin"),
                                                 item("/Filme/Serie/", true), item("/Upload", true)}},
                                      {"target", u.ziel().string()}});
  ASSERT_EQ(antwort, (Json{{"ok", 4}}));
  auto q = warten_bis_fertig(sh);
  ASSERT_EQ(q.size(), 4u);
  for (const auto& j : q) EXPECT_EQ(j["state"], "done") << j.dump();
  // Files directly in a folder come before those of its sub-folders.
  EXPECT_EQ(q[2]["remotePath"], "/Filme/Serie/e1.bin");
  EXPECT_EQ(q[3]["remotePath"], "/Filme/Serie/Staffel/e2.bin");
  EXPECT_EQ(q[1]["total"], 70ull << 20);
  EXPECT_TRUE(gleiche_bytes(u.ziel() / "klein.bin", u.nginx.datei("/Filme/klein.bin")));
  EXPECT_TRUE(gleiche_bytes(u.ziel() / "gross.bin", u.nginx.datei("/Filme/gross.bin")));
  EXPECT_TRUE(gleiche_bytes(u.ziel() / "Serie/Staffel/e2.bin", u.nginx.datei("/Filme/Serie/Staffel/e2.bin")));
  EXPECT_FALSE(fs::exists(u.ziel() / "Serie/verweis"));
  EXPECT_FALSE(fs::exists(u.ziel() / "gross.bin.part.teile"));

  // A second selection of a file on disk gets a numbered name; a missing file ends in error at once.
  ASSERT_EQ(sh.rufen("enqueue", {{"items", {item("/Filme/klein.bin"), item("/Filme/fehlt.bin")}},
                                 {"target", u.ziel().string()}}),
            (Json{{"ok", 2}}));
  q = warten_bis_fertig(sh);
  EXPECT_EQ(q[4]["localPath"], (u.ziel() / "klein (1).bin").string());
  EXPECT_EQ(q[4]["state"], "done");
  EXPECT_EQ(q[5]["state"], "error");
  EXPECT_EQ(q[5]["error"], "Nicht gefunden: /Filme/fehlt.bin");
  // The persistence task reports the whole list on one of its next ticks.
  auto gemeldet = [&] {
    return std::any_of(sh.ereignisse.begin(), sh.ereignisse.end(),
                       [](const Json& e) { return e["event"] == "queue-changed" && e["payload"].size() >= 4; });
  };
  for (int i = 0; i < 50 && !gemeldet(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sh.rufen("queue");
  }
  EXPECT_TRUE(gemeldet());
  EXPECT_EQ(sh.rufen("clear_finished"), kvtest::OK_NULL);
  EXPECT_EQ(sh.rufen("queue"), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(sh.beenden(), 0);
  EXPECT_FALSE(fs::exists(u.ordner.pfad() / "daten/downloads/warteschlange.json"));
}

TEST(DownloadQueue, KilledMidSegmentedDownloadResumesToAnIdenticalFile) {
  Umfeld u;
  const auto quelle = u.nginx.datei("/Filme/iso.bin");
  zufallsdatei(quelle, 256ull << 20);
  const auto ziel = u.ziel() / "iso.bin";
  std::uint64_t vor_dem_abbruch = 0;
  {
    auto sh = u.shell();
    ASSERT_EQ(anmelden(sh), kvtest::OK_NULL);
    // A limit keeps the transfer slow enough to be caught in the middle.
    ASSERT_TRUE(sh.rufen("save_settings", {{"settings", {{"bandwidthKbps", 48 * 1024}}}}).contains("ok"));
    ASSERT_EQ(sh.rufen("enqueue", {{"items", {item("/Filme/iso.bin")}}, {"target", u.ziel().string()}}),
              (Json{{"ok", 1}}));
    auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < ende) {
      auto q = sh.rufen("queue")["ok"];
      vor_dem_abbruch = q[0]["done"].get<std::uint64_t>();
      if (vor_dem_abbruch > (80ull << 20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(vor_dem_abbruch, 80ull << 20);
    ASSERT_TRUE(fs::exists(u.ziel() / "iso.bin.part.teile"));
    pid_t pid = shell_pid(u.ordner.pfad() / "daten");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
  }
  auto sh = u.shell();
  auto q = sh.rufen("queue")["ok"];
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]["state"], "queued");  // it was running
  ASSERT_EQ(anmelden(sh), kvtest::OK_NULL);  // signing in resumes queued jobs
  ASSERT_TRUE(sh.rufen("save_settings", {{"settings", {{"bandwidthKbps", 0}}}}).contains("ok"));
  q = warten_bis_fertig(sh);
  ASSERT_EQ(q[0]["state"], "done") << q.dump() << vor_dem_abbruch << [&] {
    std::string t;
    for (auto& e : sh.ereignisse) t += e.dump() + "\n";
    return t;
  }();
  EXPECT_TRUE(gleiche_bytes(ziel, quelle));
  EXPECT_FALSE(fs::exists(u.ziel() / "iso.bin.part"));
  EXPECT_FALSE(fs::exists(u.ziel() / "iso.bin.part.teile"));
}

}  // namespace
