// The download queue through the headless command shell against the fake
// service's file tree: a file and whole folders of the personal area, fetched
// in one stream, in parts or from a partial file, and a server that stops
// sending in the middle of a file.
#include <optional>
#include <set>

#include "download_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::item;
using kvtest::Json;
using kvtest::OK_NULL;
using kvtest::sha256;
using kvtest::sha256_datei;
using kvtest::zufallsbytes;

// Signed in as anna; with `stockung`, a file request that receives nothing
// for that many seconds fails.
struct DownloadsAngemeldet : kvtest::Umfeld {
  explicit DownloadsAngemeldet(const char* stockung = nullptr) {
    if (stockung) umgebung.emplace_back("KORVANE_DOWNLOAD_STALL_SECONDS", stockung);
    dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
    sh.emplace(ordner.pfad() / "daten", umgebung);
    EXPECT_EQ(sh->rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}), OK_NULL);
  }
  fs::path ziel() const { return ordner.pfad() / "ziel"; }
  // The Range header of every file request (empty when none), by server path.
  std::multiset<std::string> bereiche(const std::string& server_pfad) const {
    std::multiset<std::string> out;
    for (const auto& m : dienst.mitschnitt()) {
      if (m.pfad != "/api/v2/user/files" || !m.query.contains("path") || m.query.at("path") != server_pfad) continue;
      auto r = m.kopf.find("range");
      out.insert(r == m.kopf.end() ? "" : r->second);
    }
    return out;
  }
  std::optional<kvtest::Shell> sh;
};

TEST(DienstDownloads, FileAndFoldersOfThePersonalAreaArriveIdentical) {
  DownloadsAngemeldet u;
  const std::map<std::string, std::string> dateien{
      {"/Persoenlich/Filme/gross.bin", zufallsbytes(64ull << 20)},  // the smallest size fetched in parts
      {"/Persoenlich/Fotos/a.jpg", zufallsbytes(100'000)},
      {"/Persoenlich/Fotos/2024/b.jpg", zufallsbytes(5000)},
      {"/Persoenlich/Fotos/2024/leer.txt", ""},
      {"/Persoenlich/notiz.txt", zufallsbytes(3000)},
  };
  for (const auto& [pfad, inhalt] : dateien) u.dienst.baum().datei(pfad, inhalt);
  u.dienst.baum().ordner("/Persoenlich/Fotos/leer");
  u.dienst.baum().link("/Persoenlich/Fotos/verweis");
  // A partial file from an earlier run is continued with a range.
  fs::create_directories(u.ziel());
  std::ofstream(u.ziel() / "notiz.txt.part", std::ios::binary) << dateien.at("/Persoenlich/notiz.txt").substr(0, 1000);

  auto antwort = u.sh->rufen("enqueue", {{"items", {item("/Persoenlich/Filme/gross.bin"), item("/Persoenlich/Fotos", true),
                                                    item("/Persoenlich/notiz.txt", false, 3000)}},
                                         {"target", u.ziel().string()}});
  ASSERT_EQ(antwort, (Json{{"ok", 5}}));
  auto q = kvtest::warten_bis_fertig(*u.sh);
  ASSERT_EQ(q.size(), 5u);
  const std::map<std::string, fs::path> lokal{
      {"/Persoenlich/Filme/gross.bin", u.ziel() / "gross.bin"},
      {"/Persoenlich/Fotos/a.jpg", u.ziel() / "Fotos/a.jpg"},
      {"/Persoenlich/Fotos/2024/b.jpg", u.ziel() / "Fotos/2024/b.jpg"},
      {"/Persoenlich/Fotos/2024/leer.txt", u.ziel() / "Fotos/2024/leer.txt"},
      {"/Persoenlich/notiz.txt", u.ziel() / "notiz.txt"},
  };
  for (const auto& j : q) {
    EXPECT_EQ(j["state"], "done") << j.dump();
    const std::string remote = j["remotePath"];
    ASSERT_TRUE(lokal.contains(remote)) << remote;
    EXPECT_EQ(j["localPath"], lokal.at(remote).string());
    EXPECT_EQ(j["total"], dateien.at(remote).size()) << remote;
    EXPECT_EQ(sha256_datei(lokal.at(remote)), sha256(dateien.at(remote))) << remote;
    EXPECT_FALSE(fs::exists(lokal.at(remote).string() + ".part")) << remote;
  }
  EXPECT_TRUE(fs::is_directory(u.ziel() / "Fotos/leer"));
  EXPECT_FALSE(fs::exists(u.ziel() / "Fotos/verweis"));
  EXPECT_FALSE(fs::exists(u.ziel() / "gross.bin.part.teile"));
  // The large file: one plain request whose body is dropped, then three ranges at once.
  EXPECT_EQ(u.bereiche("/Persoenlich/Filme/gross.bin"),
            (std::multiset<std::string>{"", "bytes=0-22369621", "bytes=22369622-44739242", "bytes=44739243-67108863"}));
  EXPECT_EQ(u.bereiche("/Persoenlich/notiz.txt"), (std::multiset<std::string>{"bytes=1000-"}));
  EXPECT_EQ(u.bereiche("/Persoenlich/Fotos/a.jpg"), (std::multiset<std::string>{""}));
}

TEST(DienstDownloads, AStalledServerEndsTheJobInErrorWithAResumablePartialFile) {
  DownloadsAngemeldet u("3");
  const std::string inhalt = zufallsbytes(200'000);
  u.dienst.baum().datei("/Persoenlich/stockt.bin", inhalt);
  // Four answers (the first attempt and three retries) send half the file and then nothing.
  u.dienst.stoerung("/api/v2/user/files", {.status = 200,
                                           .koerper = inhalt,
                                           .typ = "application/octet-stream",
                                           .stocken = std::chrono::minutes(5),
                                           .anzahl = 4});
  const fs::path ziel = u.ziel() / "stockt.bin";
  ASSERT_EQ(u.sh->rufen("enqueue", {{"items", {item("/Persoenlich/stockt.bin")}}, {"target", u.ziel().string()}}),
            (Json{{"ok", 1}}));

  std::set<std::string> hinweise;
  Json q;
  for (auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       std::chrono::steady_clock::now() < ende;) {
    q = u.sh->rufen("queue")["ok"];
    if (kvtest::job_fertig(q[0])) break;
    if (q[0]["state"] == "running" && q[0]["error"].is_string()) hinweise.insert(q[0]["error"].get<std::string>());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(hinweise, (std::set<std::string>{"Verbindung unterbrochen, Versuch 1/3 …", "Verbindung unterbrochen, Versuch 2/3 …",
                                             "Verbindung unterbrochen, Versuch 3/3 …"}));
  EXPECT_EQ(q[0]["state"], "error") << q.dump();
  EXPECT_EQ(q[0]["error"],
            "Server nicht erreichbar. Bitte Internetverbindung prüfen. (operation timed out: no data received for 3 seconds)");
  EXPECT_EQ(q[0]["speed"], 0);
  // The first attempt and at most three retries reached the server (on a
  // loaded machine a retry can give up before its request arrives).
  EXPECT_GE(u.dienst.anzahl("/api/v2/user/files"), 1u);
  EXPECT_LE(u.dienst.anzahl("/api/v2/user/files"), 4u);
  // Nothing is finished under the target's name; the partial file holds what arrived.
  EXPECT_FALSE(fs::exists(ziel));
  EXPECT_EQ(sha256_datei(ziel.string() + ".part"), sha256(inhalt.substr(0, inhalt.size() / 2)));

  // Resumed, the job asks for the rest only and ends with the whole file.
  u.dienst.stoerungen_leeren("/api/v2/user/files");
  u.dienst.mitschnitt_leeren();
  ASSERT_EQ(u.sh->rufen("resume_download", {{"id", q[0]["id"]}}), OK_NULL);
  q = kvtest::warten_bis_fertig(*u.sh);
  EXPECT_EQ(q[0]["state"], "done") << q.dump();
  EXPECT_EQ(u.bereiche("/Persoenlich/stockt.bin"), (std::multiset<std::string>{"bytes=100000-"}));
  EXPECT_EQ(sha256_datei(ziel), sha256(inhalt));
  EXPECT_FALSE(fs::exists(ziel.string() + ".part"));
}

TEST(DienstDownloads, SignOutPausesQueuedAndRunningJobs) {
  DownloadsAngemeldet u;
  for (const char* p : {"/Persoenlich/a.bin", "/Persoenlich/b.bin", "/Persoenlich/c.bin"})
    u.dienst.baum().datei(p, zufallsbytes(10'000));
  // Every file request waits: two jobs run (the queue's default), the third waits its turn.
  u.dienst.stoerung("/api/v2/user/files", {.status = 200,
                                           .koerper = zufallsbytes(10'000),
                                           .typ = "application/octet-stream",
                                           .verzoegerung = std::chrono::minutes(5),
                                           .anzahl = -1});
  ASSERT_EQ(u.sh->rufen("enqueue", {{"items", {item("/Persoenlich/a.bin"), item("/Persoenlich/b.bin"),
                                               item("/Persoenlich/c.bin")}},
                                    {"target", u.ziel().string()}}),
            (Json{{"ok", 3}}));
  std::multiset<std::string> vorher;
  Json antwort;
  for (auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < ende;) {
    vorher.clear();
    antwort = u.sh->rufen("queue");
    for (const auto& j : antwort["ok"]) vorher.insert(j["state"].get<std::string>());
    if (vorher == std::multiset<std::string>{"queued", "running", "running"}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(vorher, (std::multiset<std::string>{"queued", "running", "running"})) << antwort;

  ASSERT_EQ(u.sh->rufen("logout", {{"forget", false}}), OK_NULL);
  auto q = u.sh->rufen("queue")["ok"];
  ASSERT_EQ(q.size(), 3u);
  for (const auto& j : q) {
    EXPECT_EQ(j["state"], "paused") << j.dump();
    EXPECT_EQ(j["speed"], 0) << j.dump();
  }
  EXPECT_FALSE(fs::exists(u.ziel() / "a.bin"));
}

}  // namespace
