// The download queue through the headless command shell, against nginx as a
// real range server in front of the fake service.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "download_hilfen.hpp"
#include "downloads/teile.hpp"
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

// Asks until the condition holds or a minute has passed.
bool warten_bis(const std::function<bool()>& bedingung) {
  for (auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < ende;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (bedingung()) return true;
  return bedingung();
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
  // The plain first request and the three ranges cut by the kill.
  ASSERT_TRUE(warten_bis([&] { return u.nginx.bereiche("/Filme/iso.bin").size() >= 4; }));
  const auto vorher = u.nginx.bereiche("/Filme/iso.bin").size();
  // The resumed parts must start where the part state says.
  auto zustand = kv::downloads::teile_lesen(u.ziel() / "iso.bin.part.teile");
  ASSERT_TRUE(zustand);
  std::multiset<std::string> erwartet;
  const auto teile = kv::downloads::teil_bereiche(zustand->total);
  ASSERT_EQ(zustand->done.size(), teile.size());
  for (std::size_t i = 0; i < teile.size(); ++i)
    if (zustand->done[i] < teile[i].laenge())
      erwartet.insert("bytes=" + std::to_string(teile[i].start + zustand->done[i]) + "-" + std::to_string(teile[i].ende - 1));
  ASSERT_FALSE(erwartet.empty());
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
  auto alle = u.nginx.bereiche("/Filme/iso.bin");
  EXPECT_EQ(std::multiset<std::string>(alle.begin() + static_cast<std::ptrdiff_t>(vorher), alle.end()), erwartet);
}

TEST(DownloadQueue, PauseResumeAndCancelOfASegmentedDownload) {
  Umfeld u;
  const std::uint64_t groesse = 96ull << 20;
  zufallsdatei(u.nginx.datei("/Filme/gross.bin"), groesse);
  const fs::path teil = u.ziel() / "gross.bin.part";
  const fs::path zustand = teil.string() + ".teile";
  const fs::path zustand_tmp = zustand.string() + ".tmp";
  auto sh = u.shell();
  ASSERT_EQ(anmelden(sh), kvtest::OK_NULL);
  ASSERT_TRUE(sh.rufen("save_settings", {{"settings", {{"bandwidthKbps", 16 * 1024}}}}).contains("ok"));
  ASSERT_EQ(sh.rufen("enqueue", {{"items", {item("/Filme/gross.bin")}}, {"target", u.ziel().string()}}), (Json{{"ok", 1}}));
  auto job = [&] { return sh.rufen("queue")["ok"][0]; };
  const Json id = job()["id"];
  ASSERT_TRUE(warten_bis([&] { return job()["done"].get<std::uint64_t>() > (16ull << 20); }));

  // Paused: the worker stops its three ranges; partial file and part state stay.
  ASSERT_EQ(sh.rufen("pause_download", {{"id", id}}), kvtest::OK_NULL);
  EXPECT_EQ(job()["state"], "paused");
  ASSERT_TRUE(warten_bis([&] { return u.nginx.bereiche("/Filme/gross.bin").size() >= 4; }));
  EXPECT_EQ(fs::file_size(teil), groesse);
  EXPECT_TRUE(kv::downloads::teile_lesen(zustand));
  const auto vor_dem_fortsetzen = u.nginx.bereiche("/Filme/gross.bin").size();
  const auto angehalten = job()["done"].get<std::uint64_t>();

  // Resumed: every part goes on inside its range, none from its start.
  ASSERT_EQ(sh.rufen("resume_download", {{"id", id}}), kvtest::OK_NULL);
  ASSERT_TRUE(warten_bis([&] {
    auto j = job();
    return j["state"] == "running" && j["done"].get<std::uint64_t>() > angehalten + (8ull << 20);
  }));

  // Canceled while it runs: the partial file, the part state and its
  // temporary sibling go, and no late state write of the worker brings one back.
  ASSERT_EQ(sh.rufen("cancel_download", {{"id", id}}), kvtest::OK_NULL);
  EXPECT_EQ(job()["state"], "canceled");
  EXPECT_TRUE(warten_bis([&] { return !fs::exists(teil) && !fs::exists(zustand) && !fs::exists(zustand_tmp); }));
  ASSERT_TRUE(warten_bis([&] { return u.nginx.bereiche("/Filme/gross.bin").size() >= vor_dem_fortsetzen + 3; }));
  EXPECT_EQ(sh.beenden(), 0);
  EXPECT_FALSE(fs::exists(teil));
  EXPECT_FALSE(fs::exists(zustand));
  EXPECT_FALSE(fs::exists(zustand_tmp));

  const auto alle = u.nginx.bereiche("/Filme/gross.bin");
  const auto teile = kv::downloads::teil_bereiche(groesse);
  std::vector<std::string> fortgesetzt(alle.begin() + static_cast<std::ptrdiff_t>(vor_dem_fortsetzen), alle.end());
  ASSERT_EQ(fortgesetzt.size(), 3u);
  for (const auto& r : fortgesetzt) {
    std::uint64_t von = 0, bis = 0;
    ASSERT_EQ(std::sscanf(r.c_str(), "bytes=%lu-%lu", &von, &bis), 2) << r;
    bool passt = false;
    for (const auto& t : teile) passt = passt || (von > t.start && von < t.ende && bis == t.ende - 1);
    EXPECT_TRUE(passt) << r;
  }
}

}  // namespace
