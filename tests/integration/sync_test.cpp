// Folder sync through the headless shell against the fake service: the
// commands, the loop's passes with uploads, conflict copies, adoption by
// bytes and trash moves.
#include <ctime>
#include <fstream>
#include <thread>

#include "dienst_hilfen.hpp"

// A namespace of its own: the unity build joins this file with others.
namespace sync_tests {

using kvtest::Json;
using kvtest::OK_NULL;
namespace fs = std::filesystem;

std::string heute() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

struct SyncUmfeld : kvtest::Umfeld {
  SyncUmfeld() : sh(shell()) {
    dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=100000000"});
    EXPECT_EQ(sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", true}}), OK_NULL);
    lokal = ordner.pfad() / "lokal";
    fs::create_directories(lokal);
  }
  // A file old enough for the scan to take it.
  void datei(const std::string& rel, const std::string& inhalt, int alter_s = 60) {
    fs::path p = lokal / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << inhalt;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(alter_s));
  }
  Json pair(bool loeschen = false) {
    return {{"id", "p1"}, {"localDir", lokal.string()}, {"remoteDir", "/Persoenlich/Ziel"},
            {"mirrorDeletes", loeschen}, {"exclude", Json::array()}};
  }
  Json speichern(bool loeschen = false) {
    return sh.rufen("sync_save", {{"config", {{"enabled", true}, {"autostart", false}, {"pairs", {pair(loeschen)}}}}});
  }
  // Waits (generously) until the log holds n summary lines of this folder and the pair rests.
  Json warten_auf_laeufe(std::size_t n) {
    Json s;
    for (int i = 0; i < 1200; ++i) {
      s = sh.rufen("sync_status")["ok"];
      std::size_t zeilen = 0;
      for (const auto& z : s["log"]) zeilen += z.get<std::string>().find(lokal.string() + ": ") != std::string::npos;
      const auto& p = s["pairs"][0];
      if (zeilen >= n && (p["state"] == "idle" || p["state"] == "confirm" || p["state"] == "full")) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "sync did not finish: " << s.dump();
    return s;
  }
  std::size_t uploads() {
    std::size_t n = 0;
    for (const auto& m : dienst.mitschnitt()) n += m.methode == "POST" && m.pfad.ends_with("files/upload");
    return n;
  }
  fs::path lokal;
  kvtest::Shell sh;
};

TEST(Sync, NewChangedAndUnchangedFilesWithConflictCopyAndAdoptionByBytes) {
  SyncUmfeld u;
  u.datei("a.txt", "eins");
  u.datei("sub/b.txt", "zwei");
  u.datei("gleich.txt", "same");
  u.datei("anders.txt", "mine");
  // Already on the server: the same bytes are adopted, other bytes of the same size are kept aside.
  u.dienst.baum().datei("/Persoenlich/Ziel/gleich.txt", "same");
  u.dienst.baum().datei("/Persoenlich/Ziel/anders.txt", "them");
  auto gespeichert = u.speichern();
  ASSERT_TRUE(gespeichert.contains("ok")) << gespeichert;
  auto s = u.warten_auf_laeufe(1);
  const std::string konflikt = "anders (Konflikt " + heute() + ").txt";
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "eins");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/sub/b.txt"), "zwei");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/anders.txt"), "mine");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/" + konflikt), "them");
  EXPECT_EQ(u.uploads(), 3u) << "the equal file is adopted, not sent";
  EXPECT_EQ(s["pairs"][0]["files"], 4);
  EXPECT_EQ(s["pairs"][0]["localFiles"], 4);
  EXPECT_NE(s["pairs"][0]["lastSync"], nullptr);
  bool zusammenfassung = false;
  for (const auto& z : s["log"])
    zusammenfassung = zusammenfassung || z.get<std::string>().ends_with(u.lokal.string() + ": 3 hochgeladen, 1 Konflikt(e)");
  EXPECT_TRUE(zusammenfassung) << s["log"];

  // A changed local file goes up; the server copy the program wrote itself is
  // overwritten without a conflict copy; unchanged files are not sent.
  u.datei("a.txt", "eins neu", 30);
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  u.warten_auf_laeufe(2);
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "eins neu");
  EXPECT_EQ(u.uploads(), 1u);
  std::size_t kopien = 0;
  for (const auto& n : u.dienst.baum().unter("/Persoenlich/Ziel")) kopien += n.find("Konflikt") != std::string::npos;
  EXPECT_EQ(kopien, 1u) << "no conflict copy of the program's own upload";
}

TEST(Sync, LocalDeletionsGoToTheDayFolderOfTheTrashKeepingTheSubFolder) {
  SyncUmfeld u;
  u.datei("x/weg.txt", "w");
  u.datei("bleibt.txt", "b");
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  fs::remove(u.lokal / "x" / "weg.txt");
  u.sh.rufen("sync_now");
  u.warten_auf_laeufe(2);
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/x/weg.txt"));
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/_Papierkorb/" + heute() + "/Ziel/x/weg.txt"), "w");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/bleibt.txt"), "b");
}

// No sync_now: the watcher marks the pair of the saved file, the loop runs it.
TEST(Sync, AFileSavedInASubfolderIsUploadedByTheWatcherAlone) {
  SyncUmfeld u;
  u.datei("alt.txt", "a");
  ASSERT_TRUE(u.speichern().contains("ok"));
  u.warten_auf_laeufe(1);
  fs::create_directories(u.lokal / "neu" / "tief");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ofstream(u.lokal / "neu" / "tief" / "x.txt") << "frisch";
  for (int i = 0; i < 1200 && !u.dienst.baum().existiert("/Persoenlich/Ziel/neu/tief/x.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/neu/tief/x.txt"), "frisch");
}

TEST(Sync, ABrokenConfigurationStoresNothing) {
  SyncUmfeld u;
  const Json vorher = u.sh.rufen("sync_config");
  Json c = {{"enabled", true}, {"pairs", {u.pair(), u.pair()}}};
  c["pairs"][1]["id"] = "p2";
  EXPECT_EQ(u.sh.rufen("sync_save", {{"config", c}}),
            kvtest::fehler("other", "Ordner überschneiden sich: " + u.lokal.string() + " und " + u.lokal.string()));
  c["pairs"] = {u.pair()};
  c["pairs"][0]["localDir"] = "relativ";
  EXPECT_EQ(u.sh.rufen("sync_save", {{"config", c}}), kvtest::fehler("other", "Lokaler Ordner nicht gefunden: relativ"));
  EXPECT_EQ(u.sh.rufen("sync_config"), vorher);
  EXPECT_EQ(vorher, Json({{"ok", {{"enabled", false}, {"autostart", true}, {"pairs", Json::array()}}}}));
}

}  // namespace sync_tests
