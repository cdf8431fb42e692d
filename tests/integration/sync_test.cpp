// Folder sync through the headless shell against the fake service: the
// commands, the loop's passes with uploads, conflict copies, adoption by
// bytes and trash moves.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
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
  Json warten_auf_laeufe(std::size_t n, kvtest::Shell* shell = nullptr) {
    kvtest::Shell& k = shell ? *shell : sh;
    Json s;
    for (int i = 0; i < 6000; ++i) {
      s = k.rufen("sync_status")["ok"];
      std::size_t zeilen = 0;
      for (const auto& z : s["log"]) zeilen += z.get<std::string>().find(lokal.string() + ": ") != std::string::npos;
      const auto& p = s["pairs"][0];
      if (zeilen >= n && (p["state"] == "idle" || p["state"] == "confirm" || p["state"] == "full")) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "sync did not finish: " << s.dump();
    return s;
  }
  // Waits (generously) until the status satisfies the condition.
  Json warten_bis(const std::function<bool(const Json&)>& bedingung, const std::string& was,
                  kvtest::Shell* shell = nullptr) {
    kvtest::Shell& k = shell ? *shell : sh;
    Json s;
    for (int i = 0; i < 6000; ++i) {
      s = k.rufen("sync_status")["ok"];
      if (bedingung(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "waited in vain for " << was << ": " << s.dump();
    return s;
  }
  // After sync_now with the record emptied: the pass has listed the server and rests again.
  // The listing must be seen before the status is read: a status read first
  // may still be the rest of the pass before, its listing older than the
  // record.
  // With `ordner`, only its listing counts: a folder no change touched is
  // listed by a full comparison alone, never by a pass over marked folders.
  Json warten_auf_ruhe(const std::string& ordner = "") {
    bool gelistet = false;
    return warten_bis(
        [&](const Json& s) {
          const bool ruhig = gelistet && s["pairs"][0]["state"] == "idle";
          for (const auto& m : dienst.mitschnitt()) {
            const auto q = m.query.find("path");
            gelistet = gelistet || (m.pfad.ends_with("/dirs") &&
                                    (ordner.empty() || (m.methode == "GET" && q != m.query.end() && q->second == ordner)));
          }
          return ruhig;
        },
        "a quiet pair after a listing");
  }
  // The pair's state file, read as JSON.
  Json zustand(const std::string& id = "p1") {
    std::ifstream in(ordner.pfad() / "daten" / "sync" / (id + ".json"));
    return Json::parse(in, nullptr, false);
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
  u.datei("zwei.txt", "mine 2");
  // Already on the server: the same bytes are adopted, other bytes of the same size are kept aside,
  // under the day's conflict name or, when that is taken, under one with the time.
  u.dienst.baum().datei("/Persoenlich/Ziel/gleich.txt", "same");
  u.dienst.baum().datei("/Persoenlich/Ziel/anders.txt", "them");
  u.dienst.baum().datei("/Persoenlich/Ziel/zwei.txt", "them 2");
  u.dienst.baum().datei("/Persoenlich/Ziel/zwei (Konflikt " + heute() + ").txt", "older");
  auto gespeichert = u.speichern();
  ASSERT_TRUE(gespeichert.contains("ok")) << gespeichert;
  auto s = u.warten_auf_laeufe(1);
  const std::string konflikt = "anders (Konflikt " + heute() + ").txt";
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "eins");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/sub/b.txt"), "zwei");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/anders.txt"), "mine");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/" + konflikt), "them");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/zwei.txt"), "mine 2");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/zwei (Konflikt " + heute() + ").txt"), "older");
  std::size_t mit_zeit = 0;
  const std::regex zeitname("/Persoenlich/Ziel/zwei \\(Konflikt \\d{4}-\\d\\d-\\d\\d \\d{6}\\)\\.txt");
  for (const auto& n : u.dienst.baum().unter("/Persoenlich/Ziel"))
    if (std::regex_match(n, zeitname)) mit_zeit += u.dienst.baum().inhalt(n) == "them 2";
  EXPECT_EQ(mit_zeit, 1u);
  EXPECT_EQ(u.uploads(), 4u) << "the equal file is adopted, not sent";
  EXPECT_EQ(s["pairs"][0]["files"], 5);
  EXPECT_EQ(s["pairs"][0]["localFiles"], 5);
  EXPECT_NE(s["pairs"][0]["lastSync"], nullptr);
  bool zusammenfassung = false;
  for (const auto& z : s["log"])
    zusammenfassung = zusammenfassung || z.get<std::string>().ends_with(u.lokal.string() + ": 4 hochgeladen, 2 Konflikt(e)");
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
  EXPECT_EQ(kopien, 3u) << "no conflict copy of the program's own upload";
}

// A file gone from the server is uploaded once more; gone again, it is
// marked `removed`, shown as a problem and left alone in later passes; back on
// the server, the mark and the problem go.
TEST(Sync, AFileGoneFromTheServerIsUploadedOnceMoreThenMarkedRemovedUntilItIsBack) {
  SyncUmfeld u;
  u.datei("a.txt", "eins");
  u.datei("b.txt", "zwei");
  u.datei("sub/c.txt", "drei");
  ASSERT_TRUE(u.speichern().contains("ok"));
  u.warten_auf_laeufe(1);
  const std::string ziel = "/Persoenlich/Ziel/a.txt";
  // Each step needs the full comparison that sync_now asks for.
  auto pass = [&] {
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    return u.warten_auf_ruhe("/Persoenlich/Ziel/sub");
  };
  auto im_log = [](const Json& s, const std::string& zeile) {
    for (const auto& z : s["log"])
      if (z.get<std::string>().ends_with(zeile)) return true;
    return false;
  };

  u.dienst.baum().entfernen(ziel);
  Json s = pass();
  EXPECT_EQ(u.dienst.baum().inhalt(ziel), "eins");
  EXPECT_EQ(u.uploads(), 1u);
  EXPECT_TRUE(im_log(s, "Fehlte auf dem Server – wird erneut hochgeladen: a.txt")) << s["log"];
  EXPECT_EQ(u.zustand()["a.txt"]["wieder"], 1);

  u.dienst.baum().entfernen(ziel);
  for (int lauf = 0; lauf < 2; ++lauf) {
    SCOPED_TRACE(lauf);
    s = pass();
    EXPECT_EQ(u.uploads(), 0u);
    EXPECT_FALSE(u.dienst.baum().existiert(ziel));
    EXPECT_EQ(u.zustand()["a.txt"]["removed"], true);
    const Json& probleme = s["pairs"][0]["problems"];
    ASSERT_EQ(probleme.size(), 1u) << probleme;
    EXPECT_EQ(probleme[0]["path"], "a.txt");
    EXPECT_TRUE(probleme[0]["reason"].get<std::string>().starts_with("Fehlt auf dem Server")) << probleme;
  }
  EXPECT_TRUE(im_log(s, "nicht mehr automatisch: a.txt")) << s["log"];

  u.dienst.baum().datei(ziel, "eins");
  s = pass();
  EXPECT_EQ(u.uploads(), 0u);
  EXPECT_EQ(u.zustand()["a.txt"]["removed"], false);
  EXPECT_TRUE(s["pairs"][0]["problems"].empty()) << s["pairs"][0]["problems"];
}

// A file that grows while it is sent: the upload carries exactly the bytes
// there were when it began, and the next pass sends the grown file. The
// test appends as soon as the shell has read from the file (its descriptor
// in /proc), keeping the old time so that the scan still takes the file,
// and pauses the sync so that the first copy can be looked at.
TEST(Sync, AFileGrowingDuringItsUploadIsSentAtTheSizeReadAndTheNextPassSendsTheRest) {
  SyncUmfeld u;
  std::string vorher(16 << 20, 'a');
  u.datei("gross.bin", vorher);
  const fs::path datei = u.lokal / "gross.bin";
  const auto alt = fs::last_write_time(datei);
  auto anhaengen = [&](const std::string& mehr) {
    std::ofstream(datei, std::ios::app | std::ios::binary) << mehr;
    fs::last_write_time(datei, alt);
  };
  // True once the shell holds the file open and has read from it.
  const fs::path fds = "/proc/" + std::to_string(u.sh.pid()) + "/fd";
  auto gelesen = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
      std::error_code ec2;
      if (fs::read_symlink(e.path(), ec2) != datei) continue;
      std::ifstream info(fds.parent_path() / "fdinfo" / e.path().filename());
      std::string feld;
      std::uint64_t pos = 0;
      info >> feld >> pos;
      if (pos > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(u.speichern().contains("ok"));
  // Should an upload end before it is caught, the file changes a little and the next one is tried.
  bool erwischt = false;
  const std::string ziel = "/Persoenlich/Ziel/gross.bin";
  for (std::size_t versuch = 0; versuch < 20 && !erwischt; ++versuch) {
    for (std::size_t i = 1; !erwischt && i < 2'000'000; ++i) {
      erwischt = gelesen();
      if (i % 1000 == 0 && u.dienst.baum().inhalt(ziel).value_or("").size() == vorher.size()) break;
    }
    if (erwischt) break;
    vorher += 'c';
    anhaengen("c");
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  }
  ASSERT_TRUE(erwischt);
  const std::string mehr(100000, 'b');
  anhaengen(mehr);
  EXPECT_EQ(u.sh.rufen("sync_pause", {{"paused", true}}), OK_NULL);
  u.warten_bis([](const Json& s) { return s["pairs"][0]["state"] == "idle"; }, "the pass to end");
  EXPECT_TRUE(u.dienst.baum().inhalt(ziel) == vorher) << "sent " << u.dienst.baum().inhalt(ziel).value_or("").size()
                                                      << " bytes instead of " << vorher.size();
  EXPECT_EQ(u.zustand()["gross.bin"]["size"], vorher.size());

  EXPECT_EQ(u.sh.rufen("sync_pause", {{"paused", false}}), OK_NULL);
  u.warten_bis([&](const Json&) { return u.dienst.baum().inhalt(ziel) == vorher + mehr; }, "the grown file");
  u.warten_bis([&](const Json& s) { return s["pairs"][0]["state"] == "idle" && u.zustand()["gross.bin"]["size"] == vorher.size() + mehr.size(); },
               "the grown file's state");
}

// A name already taken in the trash's day folder gets the time as suffix.
TEST(Sync, LocalDeletionsGoToTheDayFolderOfTheTrashKeepingTheSubFolder) {
  SyncUmfeld u;
  u.datei("x/weg.txt", "w");
  u.datei("x/zweimal.txt", "z");
  u.datei("bleibt.txt", "b");
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  const std::string tag = "/Persoenlich/_Papierkorb/" + heute() + "/Ziel/x/";
  u.dienst.baum().datei(tag + "zweimal.txt", "schon da");
  fs::remove(u.lokal / "x" / "weg.txt");
  fs::remove(u.lokal / "x" / "zweimal.txt");
  u.sh.rufen("sync_now");
  u.warten_auf_laeufe(2);
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/x/weg.txt"));
  EXPECT_EQ(u.dienst.baum().inhalt(tag + "weg.txt"), "w");
  EXPECT_EQ(u.dienst.baum().inhalt(tag + "zweimal.txt"), "schon da");
  std::size_t mit_zeit = 0;
  const std::regex zeitname(tag + "zweimal \\(\\d{6}\\)\\.txt");
  for (const auto& n : u.dienst.baum().unter(tag.substr(0, tag.size() - 1)))
    if (std::regex_match(n, zeitname)) mit_zeit += u.dienst.baum().inhalt(n) == "z";
  EXPECT_EQ(mit_zeit, 1u) << ::testing::PrintToString(u.dienst.baum().unter(tag.substr(0, tag.size() - 1)));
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
  // About ten seconds: three of quiet for the watcher, then the pass finds the
  // file still fresh and comes back six seconds later. The limit leaves room
  // for a busy machine but not for a wait on the next full comparison or on
  // a later turn of the loop.
  for (int i = 0; i < 400 && !u.dienst.baum().existiert("/Persoenlich/Ziel/neu/tief/x.txt"); ++i)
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

// A 503 or 429 ends the pass, keeps what was uploaded in the state file and
// backs the loop off; a refusal of one file (404, 400) marks only that file,
// which is not tried again until it changes or is asked for again.
// Status 0: the connection is cut before any answer, the peer gone mid-pass
// (for every try, as the HTTP layer tries once more on a fresh connection).
TEST(Sync, AServiceFailureEndsThePassAfterSavingWhileARefusalOnlyMarksTheFile) {
  struct Fall {
    int status;
    bool pass_ende;
  };
  for (const Fall f : {Fall{503, true}, Fall{429, true}, Fall{0, true}, Fall{404, false}, Fall{400, false}}) {
    SCOPED_TRACE(f.status);
    SyncUmfeld u;
    u.datei("a.txt", "1");
    u.datei("b.txt", "2");
    u.datei("c.txt", "3");
    kvfake::Stoerung st;
    st.status = f.status;
    st.trennen = f.status == 0;
    st.anzahl = st.trennen ? -1 : 1;
    st.koerper = R"({"error":"nein"})";
    st.auslassen = 1;
    u.dienst.stoerung("/api/v2/user/files/upload", st);
    ASSERT_TRUE(u.speichern().contains("ok"));
    if (f.pass_ende) {
      auto s = u.warten_bis(
          [](const Json& s) {
            return !s["log"].empty() && s["log"][0].get<std::string>().ends_with(" – neuer Versuch in 30 s");
          },
          "the back-off line");
      EXPECT_EQ(s["pairs"][0]["state"], "error");
      EXPECT_NE(s["log"][0].get<std::string>().find(s["pairs"][0]["message"].get<std::string>() + " – neuer Versuch"),
                std::string::npos)
          << s;
      EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Ziel/a.txt"));
      EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/b.txt"));
      EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/c.txt"));
      EXPECT_TRUE(u.zustand().contains("a.txt")) << "saved before the pass ended: " << u.zustand();
      // sync_now retries at once, without waiting out the back-off.
      u.dienst.stoerungen_leeren("/api/v2/user/files/upload");
      u.dienst.mitschnitt_leeren();
      EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
      u.warten_auf_laeufe(1);
      EXPECT_EQ(u.uploads(), 2u) << "a.txt is not sent twice";
      EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/c.txt"), "3");
      continue;
    }
    auto s = u.warten_auf_laeufe(1);
    EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/b.txt"));
    EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/c.txt"), "3");
    EXPECT_EQ(s["pairs"][0]["state"], "idle");
    const Json& probleme = s["pairs"][0]["problems"];
    ASSERT_EQ(probleme.size(), 1u) << probleme;
    EXPECT_EQ(probleme[0]["path"], "b.txt");
    EXPECT_EQ(probleme[0]["retry"], true);
    EXPECT_FALSE(probleme[0]["reason"].get<std::string>().empty());
    // Unchanged, the refused file is skipped.
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    u.warten_auf_ruhe();
    EXPECT_EQ(u.uploads(), 0u);
    // Asked for again, it goes up.
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_retry", {{"id", "p1"}, {"path", "b.txt"}}), OK_NULL);
    s = u.warten_auf_laeufe(2);
    EXPECT_EQ(u.uploads(), 1u);
    EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/b.txt"), "2");
    EXPECT_TRUE(s["pairs"][0]["problems"].empty());
  }
}

// An upload whose reply is lost: the service stored the file, then the
// connection broke, after the status 200 (the upload counts as done) or
// before any answer (the pass ends). Either way the next passes find the
// server copy holding the local bytes: nothing is sent twice and the
// program's own upload never becomes a conflict copy.
TEST(Sync, AnUploadWhoseReplyIsLostIsNeitherSentAgainNorKeptAsAConflict) {
  for (const bool vor_status : {false, true}) {
    SCOPED_TRACE(vor_status);
    SyncUmfeld u;
    u.datei("a.txt", "eins");
    ASSERT_TRUE(u.speichern().contains("ok"));
    u.warten_auf_laeufe(1);
    kvfake::Stoerung st;
    st.nach_dienst = true;
    st.trennen = vor_status;
    st.anzahl = vor_status ? -1 : 1;  // cut also when the HTTP layer tries again
    st.koerper = "{";
    st.laenge = 100;
    u.dienst.stoerung("/api/v2/user/files/upload", st);
    u.datei("a.txt", "geändert");
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    if (vor_status) {
      u.warten_bis([](const Json& s) { return s["pairs"][0]["state"] == "error"; }, "the pass ended");
      u.dienst.stoerungen_leeren("/api/v2/user/files/upload");
    } else {
      u.warten_auf_laeufe(2);
      EXPECT_EQ(u.uploads(), 1u);
    }
    EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "geändert");
    for (int lauf = 0; lauf < 2; ++lauf) {
      u.dienst.mitschnitt_leeren();
      EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
      auto s = u.warten_auf_ruhe();
      EXPECT_EQ(u.uploads(), 0u) << lauf;
      EXPECT_TRUE(s["pairs"][0]["problems"].empty()) << s;
    }
    EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"), std::vector<std::string>{"/Persoenlich/Ziel/a.txt"});
    EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "geändert");
    EXPECT_EQ(u.zustand()["a.txt"]["size"], std::string("geändert").size());
  }
}

// The free space is read once per cycle and then counted down: with 1000
// bytes of quota the first 600-byte file goes up, the second finds the
// storage full; the pass ends "full", sends nothing more and moves no local
// deletion into the trash.
TEST(Sync, AFullStorageEndsTheUploadsAndMovesNothingToTheTrash) {
  SyncUmfeld u;
  u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.beschreibung = "perso_quota=1000"; });
  u.datei("weg.txt", "w");
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  fs::remove(u.lokal / "weg.txt");
  u.datei("a.bin", std::string(600, 'a'));
  u.datei("b.bin", std::string(600, 'b'));
  u.datei("c.txt", "c");
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  const Json s = u.warten_auf_laeufe(2);
  const Json& p = s["pairs"][0];
  EXPECT_EQ(p["state"], "full");
  EXPECT_TRUE(p["message"].is_string() && p["message"].get<std::string>().starts_with("Speicher voll – „b.bin“ braucht "))
      << p;
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.bin"), std::string(600, 'a'));
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/b.bin"));
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/c.txt"));
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Ziel/weg.txt")) << "no move into the trash in a full pass";
  std::size_t wurzel = 0;
  for (const auto& m : u.dienst.mitschnitt())
    wurzel += m.pfad.ends_with("/dirs") && m.query.count("path") && m.query.at("path") == "/Persoenlich";
  EXPECT_EQ(wurzel, 1u) << "the used space is read once";
}

// Twelve of 25 files deleted locally wait for an answer: rejected, they stay
// on the server and are forgotten; confirmed, they go to the trash.
TEST(Sync, ManyLocalDeletionsWaitForAnAnswerRejectedTheyAreForgottenConfirmedTheyGoToTheTrash) {
  SyncUmfeld u;
  for (int i = 0; i < 12; ++i) {
    u.datei("x/" + std::to_string(i) + ".txt", "x");
    u.datei("y/" + std::to_string(i) + ".txt", "y");
  }
  u.datei("bleibt.txt", "b");
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  auto zustand_ist = [&](const char* z) {
    return u.warten_bis([&](const Json& s) { return s["pairs"][0]["state"] == z; }, z);
  };

  fs::remove_all(u.lokal / "x");
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  zustand_ist("confirm");
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Ziel/x/0.txt"));
  EXPECT_EQ(u.sh.rufen("sync_resolve_deletes", {{"id", "p1"}, {"confirm", false}}), OK_NULL);
  zustand_ist("idle");
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Ziel/x/11.txt"));
  EXPECT_FALSE(u.zustand().contains("x/0.txt"));
  EXPECT_EQ(u.zustand().size(), 13u);

  fs::remove_all(u.lokal / "y");
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  zustand_ist("confirm");
  EXPECT_EQ(u.sh.rufen("sync_resolve_deletes", {{"id", "p1"}, {"confirm", true}}), OK_NULL);
  u.warten_bis([&](const Json& s) { return s["pairs"][0]["state"] == "idle" && u.zustand().size() == 1; }, "the moves");
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/y/0.txt"));
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/_Papierkorb/" + heute() + "/Ziel/y/11.txt"), "y");
  EXPECT_TRUE(u.dienst.baum().existiert("/Persoenlich/Ziel/x/0.txt"));
  EXPECT_EQ(u.zustand().size(), 1u);
}

// Sixty new files: after the 25th and the 50th upload only the new entries
// are appended to the journal beside the state file; the state file itself is
// written whole before the server is asked again and at the end, and the
// journal goes once its entries are in it.
TEST(Sync, NewFilesAreJournalledEveryTwentyFiveUploadsAndSavedWholeAtTheEnd) {
  SyncUmfeld u;
  for (int i = 0; i < 60; ++i) u.datei("n/" + std::to_string(100 + i) + ".txt", "n");
  const fs::path sync_ordner = u.ordner.pfad() / "daten" / "sync";
  fs::create_directories(sync_ordner);
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, sync_ordner.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  ASSERT_TRUE(u.speichern().contains("ok"));
  u.warten_auf_laeufe(1);
  std::map<std::string, std::size_t> geschrieben;
  alignas(inotify_event) char puffer[65536];
  for (ssize_t n; (n = ::read(in, puffer, sizeof puffer)) > 0;)
    for (ssize_t i = 0; i < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(puffer + i);
      if (ev->len) ++geschrieben[ev->name];
      i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  ::close(in);
  EXPECT_EQ(geschrieben["p1.json"], 2u);
  // Two appends in a row may reach us as one event: inotify merges equal unread events.
  EXPECT_GE(geschrieben["p1.journal"], 1u);
  EXPECT_FALSE(fs::exists(sync_ordner / "p1.journal"));
  EXPECT_EQ(u.zustand().size(), 60u);
}

// Of 250 refused files the problems list holds the 200 smallest paths.
TEST(Sync, OfTwoHundredFiftyRefusedFilesTheTwoHundredSmallestPathsAreShown) {
  SyncUmfeld u;
  for (int i = 0; i < 250; ++i) u.datei(std::to_string(1000 + i) + ".txt", "r");
  kvfake::Stoerung st;
  st.status = 400;
  st.anzahl = -1;
  u.dienst.stoerung("/api/v2/user/files/upload", st);
  ASSERT_TRUE(u.speichern().contains("ok"));
  const Json s = u.warten_bis(
      [](const Json& s) { return s["pairs"][0]["state"] == "idle" && !s["pairs"][0]["problems"].empty(); }, "the problems");
  const Json& probleme = s["pairs"][0]["problems"];
  ASSERT_EQ(probleme.size(), 200u);
  EXPECT_EQ(probleme[0]["path"], "1000.txt");
  EXPECT_EQ(probleme[199]["path"], "1199.txt");
}

// Two pairs; a file saved in a new subfolder of the second: only the second
// pair runs, partially, and lists the touched folder once for its lookup and
// once more after the upload. Nothing of the first pair is asked for.
TEST(Sync, WithTwoPairsASavedFileRunsOnlyItsPairAndAPartialPassListsTheTouchedFolderOnce) {
  SyncUmfeld u;
  u.datei("alt.txt", "a");
  const fs::path zwei = u.ordner.pfad() / "zwei";
  fs::create_directories(zwei / "sub");
  std::ofstream(zwei / "sub" / "alt2.txt") << "z";
  fs::last_write_time(zwei / "sub" / "alt2.txt", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  Json zweites = {{"id", "p2"}, {"localDir", zwei.string()}, {"remoteDir", "/Persoenlich/Zwei"},
                  {"mirrorDeletes", false}, {"exclude", Json::array()}};
  ASSERT_TRUE(u.sh.rufen("sync_save", {{"config", {{"enabled", true}, {"autostart", false}, {"pairs", {u.pair(), zweites}}}}})
                  .contains("ok"));
  auto ruhig = [](const Json& p) { return p["state"] == "idle" && !p["lastSync"].is_null(); };
  auto s = u.warten_bis([&](const Json& s) { return s["pairs"].size() == 2 && ruhig(s["pairs"][0]) && ruhig(s["pairs"][1]); },
                        "both pairs in sync");
  ASSERT_EQ(u.dienst.baum().inhalt("/Persoenlich/Zwei/sub/alt2.txt"), "z");
  const Json erstes_vorher = s["pairs"][0];
  ASSERT_EQ(erstes_vorher["id"], "p1");

  u.dienst.mitschnitt_leeren();
  fs::create_directories(zwei / "sub" / "neu");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ofstream(zwei / "sub" / "neu" / "x.txt") << "frisch";
  s = u.warten_bis(
      [&](const Json& s) {
        return u.dienst.baum().existiert("/Persoenlich/Zwei/sub/neu/x.txt") && s["pairs"][1]["state"] == "idle";
      },
      "the watcher's upload");
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Zwei/sub/neu/x.txt"), "frisch");
  EXPECT_EQ(s["pairs"][0], erstes_vorher) << "the first pair did not run";
  // In order: the lookup of the new file's folder, the cycle's one reading of
  // the used space (a walk over the personal area, before the folder exists
  // there), and the same folder once more after the upload.
  std::vector<std::string> listungen;
  for (const auto& m : u.dienst.mitschnitt())
    if (m.pfad.ends_with("/dirs") && m.methode == "GET") listungen.push_back(m.query.count("path") ? m.query.at("path") : "");
  ASSERT_GE(listungen.size(), 2u);
  EXPECT_EQ(listungen.front(), "/Persoenlich/Zwei/sub/neu");
  EXPECT_EQ(listungen.back(), "/Persoenlich/Zwei/sub/neu");
  std::multiset<std::string> dazwischen(listungen.begin() + 1, listungen.end() - 1);
  EXPECT_EQ(dazwischen, (std::multiset<std::string>{"/Persoenlich", "/Persoenlich/Ziel", "/Persoenlich/Zwei",
                                                    "/Persoenlich/Zwei/sub"}));
  EXPECT_EQ(u.uploads(), 1u);
}

// The shell killed with SIGKILL twice, in the middle of uploading two
// thousand files and in the middle of moving sixty deleted ones into the
// trash, and started again on the same data folder each time: in the end the
// server holds exactly the local folder, the deleted files lie in the trash
// once each, nothing else was trashed and the state file reads.
TEST(Sync, AShellKilledDuringUploadsAndDuringTrashMovesLosesNothingAfterItsRestart) {
  SyncUmfeld u;
  for (int i = 0; i < 100; ++i) u.datei("alt/" + std::to_string(i) + ".txt", "alt " + std::to_string(i));
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  for (int i = 0; i < 2000; ++i)
    u.datei("neu/" + std::to_string(i / 50) + "/" + std::to_string(i) + ".bin", "neu " + std::to_string(i), 30);
  for (int i = 0; i < 60; ++i) fs::remove(u.lokal / "alt" / (std::to_string(i) + ".txt"));
  // Waits while reading the shell's output: a shell whose events are not
  // read stops at a full pipe.
  auto warten_bis_zahl = [&](kvtest::Shell& k, const std::function<std::size_t()>& zahl, std::size_t n) {
    for (int i = 0; i < 20000 && zahl() < n; ++i) {
      k.rufen("sync_status");
      k.ereignisse.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return zahl();
  };
  auto verschiebungen = [&] {
    std::size_t n = 0;
    for (const auto& m : u.dienst.mitschnitt()) n += m.methode == "PATCH" && m.pfad.ends_with("/files");
    return n;
  };
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  ASSERT_GE(warten_bis_zahl(u.sh, [&] { return u.uploads(); }, 700), 700u);
  ASSERT_EQ(::kill(u.sh.pid(), SIGKILL), 0);

  // The second run uploads the rest and asks about the sixty deletions.
  kvtest::Shell zweite = u.shell();
  u.warten_bis([](const Json& s) { return s["pairs"][0]["state"] == "confirm"; }, "the question", &zweite);
  EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/_Papierkorb"), std::vector<std::string>{});
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(zweite.rufen("sync_resolve_deletes", {{"id", "p1"}, {"confirm", true}}), OK_NULL);
  ASSERT_GE(warten_bis_zahl(zweite, verschiebungen, 20), 20u);
  ASSERT_EQ(::kill(zweite.pid(), SIGKILL), 0);
  ASSERT_LT(verschiebungen(), 60u) << "killed before the last move";

  // The third run: the answer was the killed program's; asked again, confirmed again.
  kvtest::Shell dritte = u.shell();
  u.warten_bis(
      [&](const Json& s) {
        if (s["pairs"][0]["state"] == "confirm") dritte.rufen("sync_resolve_deletes", {{"id", "p1"}, {"confirm", true}});
        return s["pairs"][0]["state"] == "idle" && !s["pairs"][0]["lastSync"].is_null() &&
               u.dienst.baum().unter("/Persoenlich/Ziel/alt").size() == 40;
      },
      "the trash moves", &dritte);
  std::map<std::string, std::string> lokal, server;
  for (const auto& e : fs::recursive_directory_iterator(u.lokal))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      lokal["/Persoenlich/Ziel/" + e.path().lexically_relative(u.lokal).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
  for (const auto& p : u.dienst.baum().unter("/Persoenlich/Ziel"))
    if (!p.ends_with("/")) server[p] = u.dienst.baum().inhalt(p).value_or("?");
  EXPECT_EQ(server.size(), 2040u);
  EXPECT_TRUE(server == lokal) << "the server differs from the local folder";
  std::vector<std::string> papierkorb;
  for (const auto& p : u.dienst.baum().unter("/Persoenlich/_Papierkorb"))
    if (!p.ends_with("/")) papierkorb.push_back(p);
  std::vector<std::string> erwartet;
  for (int i = 0; i < 60; ++i)
    erwartet.push_back("/Persoenlich/_Papierkorb/" + heute() + "/Ziel/alt/" + std::to_string(i) + ".txt");
  std::sort(erwartet.begin(), erwartet.end());
  EXPECT_EQ(papierkorb, erwartet);
  const Json z = u.zustand();
  ASSERT_TRUE(z.is_object()) << "the state file reads";
  EXPECT_EQ(z.size(), 2040u);
  dritte.beenden();
}

// The service compares names without regard to ASCII case. A case-only
// rename of a synced file renames the server copy, of a folder leaves the
// server folder as it is; nothing is trashed or sent again, with and without
// mirrorDeletes. Two local names equal up to case are kept out and reported.
// A trash day folder that holds a deleted file's name in another case gives
// the moved file the time as suffix.
TEST(Sync, NamesEqualUpToAsciiCaseAreOneNameOnTheServer) {
  for (const bool loeschen : {true, false}) {
    SCOPED_TRACE(loeschen);
    SyncUmfeld u;
    u.datei("Bericht.txt", "b");
    u.datei("Ordner/x.txt", "x");
    u.datei("weg.txt", "w");
    ASSERT_TRUE(u.speichern(loeschen).contains("ok"));
    u.warten_auf_laeufe(1);
    const std::string tag = "/Persoenlich/_Papierkorb/" + heute() + "/Ziel/";
    u.dienst.baum().datei(tag + "WEG.TXT", "alt");
    fs::rename(u.lokal / "Bericht.txt", u.lokal / "bericht.txt");
    fs::rename(u.lokal / "Ordner", u.lokal / "ordner");
    fs::remove(u.lokal / "weg.txt");
    u.datei("A.txt", "1");
    u.datei("a.txt", "2");
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    Json s = u.warten_auf_ruhe();
    std::vector<std::string> erwartet = {"/Persoenlich/Ziel/Ordner/", "/Persoenlich/Ziel/Ordner/x.txt",
                                         "/Persoenlich/Ziel/bericht.txt"};
    if (!loeschen) erwartet.push_back("/Persoenlich/Ziel/weg.txt");
    EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"), erwartet);
    EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/bericht.txt"), "b");
    EXPECT_EQ(u.uploads(), 0u);
    std::vector<std::string> papierkorb;
    for (const auto& n : u.dienst.baum().unter(tag.substr(0, tag.size() - 1)))
      papierkorb.push_back(n.substr(tag.size()) + "=" + u.dienst.baum().inhalt(n).value_or("/"));
    if (loeschen) {
      ASSERT_EQ(papierkorb.size(), 2u) << ::testing::PrintToString(papierkorb);
      EXPECT_EQ(papierkorb[0], "WEG.TXT=alt");
      EXPECT_TRUE(std::regex_match(papierkorb[1], std::regex(R"(weg \(\d{6}\)\.txt=w)"))) << papierkorb[1];
    } else {
      EXPECT_EQ(papierkorb, std::vector<std::string>{"WEG.TXT=alt"});
    }
    std::set<std::string> probleme;
    for (const auto& p : s["pairs"][0]["problems"]) probleme.insert(p["path"].get<std::string>());
    EXPECT_EQ(probleme, (std::set<std::string>{"A.txt", "a.txt"})) << s["pairs"][0]["problems"];
    const Json z = u.zustand();
    EXPECT_TRUE(z.contains("bericht.txt") && z.contains("ordner/x.txt") && !z.contains("Bericht.txt")) << z;

    // The next pass finds everything in sync.
    u.dienst.mitschnitt_leeren();
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    u.warten_auf_ruhe();
    EXPECT_EQ(u.uploads(), 0u);
    EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"), erwartet);
  }
}

// Switching on skipHidden and adding an exclusion leave files out that still
// exist: their entries are forgotten, nothing goes to the trash, also with
// mirrorDeletes.
TEST(Sync, FilesLeftOutByANewRuleAreForgottenNotTrashed) {
  SyncUmfeld u;
  u.datei(".versteckt.txt", "v");
  u.datei(".ordner/a.txt", "a");
  u.datei("Fotos/f.jpg", "f");
  u.datei("bleibt.txt", "b");
  Json pair = u.pair(true);
  pair["skipHidden"] = false;
  auto speichern = [&] {
    return u.sh.rufen("sync_save", {{"config", {{"enabled", true}, {"autostart", false}, {"pairs", {pair}}}}});
  };
  ASSERT_TRUE(speichern().contains("ok"));
  u.warten_auf_laeufe(1);
  const auto vorher = u.dienst.baum().unter("/Persoenlich/Ziel");
  ASSERT_EQ(vorher.size(), 6u) << ::testing::PrintToString(vorher);
  pair["skipHidden"] = true;
  pair["exclude"] = {"Fotos"};
  u.dienst.mitschnitt_leeren();
  ASSERT_TRUE(speichern().contains("ok"));
  u.warten_auf_ruhe();
  EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"), vorher);
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/_Papierkorb"));
  EXPECT_EQ(u.zustand().size(), 1u) << u.zustand();
}

// As root without the capabilities that pass over file permissions (setpriv,
// util-linux): an unreadable new file whose identical copy is on the server
// is a problem of its own, and that copy is neither kept as a conflict nor
// replaced; an unreadable subfolder keeps its files on the server and in the
// state; an unreadable pair folder ends its pass in "error" with the text.
TEST(Sync, UnreadableFilesAndFoldersStayProblemsWithoutThePowerToReadThem) {
  ASSERT_EQ(::system("command -v setpriv >/dev/null"), 0) << "setpriv is missing; install it with: apt-get install util-linux";
  SyncUmfeld u;
  u.datei("unten/a.txt", "a");
  u.datei("frei.txt", "f");
  ASSERT_TRUE(u.speichern(true).contains("ok"));
  u.warten_auf_laeufe(1);
  u.sh.beenden();
  u.datei("gesperrt.txt", "same");
  u.dienst.baum().datei("/Persoenlich/Ziel/gesperrt.txt", "same");
  fs::permissions(u.lokal / "gesperrt.txt", fs::perms::none);
  fs::permissions(u.lokal / "unten", fs::perms::none);
  const std::string verweigert = std::strerror(EACCES);
  kvtest::Shell ohne({"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                      "--inh-caps=-dac_override,-dac_read_search", "--"},
                     u.ordner.pfad() / "daten", u.umgebung);
  EXPECT_EQ(ohne.rufen("sync_now"), OK_NULL);
  Json s = u.warten_bis(
      [](const Json& st) { return st["pairs"][0]["state"] == "idle" && st["pairs"][0]["problems"].size() == 2; },
      "the two problems", &ohne);
  const Json& probleme = s["pairs"][0]["problems"];
  ASSERT_EQ(probleme.size(), 2u) << probleme;
  EXPECT_EQ(probleme[0]["path"], "gesperrt.txt");
  EXPECT_NE(probleme[0]["reason"].get<std::string>().find(verweigert), std::string::npos) << probleme;
  EXPECT_EQ(probleme[1]["path"], "unten");
  EXPECT_EQ(probleme[1]["reason"], "Ordner nicht lesbar: " + verweigert);
  EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"),
            (std::vector<std::string>{"/Persoenlich/Ziel/frei.txt", "/Persoenlich/Ziel/gesperrt.txt",
                                      "/Persoenlich/Ziel/unten/", "/Persoenlich/Ziel/unten/a.txt"}));
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/gesperrt.txt"), "same");
  EXPECT_TRUE(u.zustand().contains("unten/a.txt"));

  fs::permissions(u.lokal, fs::perms::none);
  EXPECT_EQ(ohne.rufen("sync_now"), OK_NULL);
  s = u.warten_bis([](const Json& st) { return st["pairs"][0]["state"] == "error"; }, "the error", &ohne);
  EXPECT_EQ(s["pairs"][0]["message"], "Ordner nicht lesbar: " + verweigert);
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/_Papierkorb"));
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/frei.txt"), "f");
  ohne.beenden();
  fs::permissions(u.lokal, fs::perms::owner_all);
  fs::permissions(u.lokal / "unten", fs::perms::owner_all);
}

// The listing that refreshes the server's data of the uploaded files, the
// last listing of a pass, fails: the pass ends with the error, the upload is
// in the state file already, and the next pass neither sends the file again
// nor keeps the program's own server copy as a conflict.
TEST(Sync, AFailingListingAfterTheUploadsLosesNoRecordOfThem) {
  auto gelistet = [](SyncUmfeld& u) {
    std::size_t n = 0;
    for (const auto& m : u.dienst.mitschnitt()) n += m.methode == "GET" && m.pfad.ends_with("/dirs");
    return n;
  };
  auto vorbereiten = [](SyncUmfeld& u) {
    u.datei("a.txt", "eins");
    ASSERT_TRUE(u.speichern().contains("ok"));
    u.warten_auf_laeufe(1);
    u.datei("a.txt", "eins und mehr", 30);
    u.dienst.mitschnitt_leeren();
  };
  std::size_t listungen = 0;
  {
    SyncUmfeld u;
    vorbereiten(u);
    EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
    u.warten_auf_laeufe(2);
    listungen = gelistet(u);
    ASSERT_GE(listungen, 2u);
  }
  SyncUmfeld u;
  vorbereiten(u);
  kvfake::Stoerung st;
  st.status = 503;
  st.auslassen = static_cast<int>(listungen) - 1;
  u.dienst.stoerung("/api/v2/user/dirs", st);
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  auto s = u.warten_bis([](const Json& s) { return s["pairs"][0]["state"] == "error"; }, "the failed refresh");
  EXPECT_FALSE(s["pairs"][0]["message"].is_null()) << s;
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/a.txt"), "eins und mehr");
  EXPECT_EQ(u.zustand()["a.txt"]["size"], 13) << u.zustand();
  u.dienst.stoerungen_leeren("/api/v2/user/dirs");
  u.dienst.mitschnitt_leeren();
  EXPECT_EQ(u.sh.rufen("sync_now"), OK_NULL);
  u.warten_auf_ruhe();
  EXPECT_EQ(u.uploads(), 0u);
  EXPECT_EQ(u.dienst.baum().unter("/Persoenlich/Ziel"), std::vector<std::string>{"/Persoenlich/Ziel/a.txt"});
}

}  // namespace sync_tests
