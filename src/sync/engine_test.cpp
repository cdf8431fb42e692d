#include "sync/engine.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "sync/pass.hpp"
#include "sync/scan.hpp"
#include "sync/schleife.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> beiseite(const fs::path& ordner) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(ordner))
    if (e.path().filename().string().find(".json.defekt-") != std::string::npos) v.push_back(e.path());
  return v;
}

TEST(SyncZustandsdatei, RoundTripWritesEveryKeyAndReadsMissingOptionalsAsDefaults) {
  kv::testing::TempOrdner o;
  StateMap m{{"a/b.txt", {5, 1000, 5, ServerZeit("Mon, 01 May"), false, 0}}, {"c \"q\".txt", {1, 2, 3, std::nullopt, true, 255}}};
  sync_state_save(o.pfad(), "p1", m);  // creates the folder "sync"
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), m);
  auto einzeln = state_map_text({{"x", {1, 2, 3, std::nullopt, false, 0}}});
  EXPECT_EQ(einzeln, R"({"x":{"size":1,"mtime":2,"remoteSize":3,"remoteMtime":null,"removed":false,"wieder":0}})");
  auto r = state_map_lesen(R"( { "x" : {"remoteSize":3, "mtime":2, "size":1, "other":[1]} } )");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("x"), (FileState{1, 2, 3, std::nullopt, false, 0}));
  EXPECT_TRUE(sync_state_load(o.pfad(), "fehlt").empty());
}

// Server times come back as the exact text, and two are equal only when
// their texts are.
TEST(SyncZustandsdatei, ServerTimesKeepTheirExactText) {
  const std::string faelle[] = {"2026-01-01T00:00:00.000000000Z",
                                "2026-01-01T00:00:00.000000001Z",
                                "Mon, 01 May 2026 10:00:00 GMT",
                                "",
                                "0",
                                "00",
                                "1",
                                "18446744073709551615 99",
                                std::string(38, '9'),
                                std::string(39, '9'),
                                std::string(45, '0') + "x1",
                                "zeit \"ä\" 0\n7"};
  for (const auto& a : faelle) {
    EXPECT_EQ(ServerZeit(a).text(), a);
    for (const auto& b : faelle) EXPECT_EQ(ServerZeit(a) == ServerZeit(b), a == b) << a << " / " << b;
  }
}

TEST(SyncZustandsdatei, AFileThatDoesNotReadIsRefusedWholeAndKeptBeside) {
  const char* faelle[] = {
      R"({"a":{"size":1,"mtime":2}})",                                   // remoteSize missing
      R"({"a":{"size":1,"mtime":2,"remoteSize":3,"wieder":256}})",       // out of range
      R"({"a":{"size":-1,"mtime":2,"remoteSize":3}})",                   // negative
      R"({"a":{"size":1.5,"mtime":2,"remoteSize":3}})",                  // fraction
      R"({"a":{"size":1,"size":1,"mtime":2,"remoteSize":3}})",           // duplicate key
      R"({"a":{"size":1,"mtime":2,"remoteSize":3}} x)",                  // trailing data
      R"({"a":{"size":1,"mtime":2,"remoteSize":3,"removed":"no"}})",     // wrong type
      R"({"a":{"size":1,"mtime":2,"remoteSize":3},"b":{"size":1}})",     // one bad record
      R"([])",
  };
  for (const char* text : faelle) {
    kv::testing::TempOrdner o;
    fs::create_directories(o.pfad() / "sync");
    std::ofstream(o.pfad() / "sync" / "p1.json") << text;
    EXPECT_FALSE(state_map_lesen(text)) << text;
    EXPECT_TRUE(sync_state_load(o.pfad(), "p1").empty()) << text;
    auto b = beiseite(o.pfad() / "sync");
    ASSERT_EQ(b.size(), 1u) << text;
    EXPECT_EQ(*datei::lesen(b[0]), text);
  }
}

// The journal beside the state file: its lines are folded in at load, in
// order; a last line cut off while written is left out; a full save takes
// everything in and removes it; a journal that does not read is kept beside.
TEST(SyncZustandsdatei, TheJournalIsFoldedInAtLoadAndGoesWithTheNextFullSave) {
  kv::testing::TempOrdner o;
  const FileState a1{1, 1, 1, ServerZeit("t"), false, 0}, a2{2, 2, 2, std::nullopt, false, 1}, b{3, 3, 3, std::nullopt, false, 0};
  sync_state_save(o.pfad(), "p1", {{"a", a1}, {"c", b}});
  StateMap jetzt{{"a", a2}, {"b", b}};
  sync_state_append(o.pfad(), "p1", jetzt, {"b"});
  sync_state_append(o.pfad(), "p1", jetzt, {"a"});
  const fs::path journal = *sync_journal_path(o.pfad(), "p1");
  EXPECT_EQ(journal, o.pfad() / "sync" / "p1.journal");
  const StateMap erwartet{{"a", a2}, {"b", b}, {"c", b}};
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);
  std::ofstream(journal, std::ios::app) << R"({"d":{"size":1,"mtime")";
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet) << "a cut-off last line is left out";

  sync_state_save(o.pfad(), "p1", erwartet);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);

  std::ofstream(journal) << R"({"d":{"size":1.5,"mtime":1,"remoteSize":1}})" << "\n";
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), erwartet);
  EXPECT_FALSE(fs::exists(journal));
  std::size_t beiseite = 0;
  for (const auto& e : fs::directory_iterator(o.pfad() / "sync"))
    beiseite += e.path().filename().string().starts_with("p1.journal.defekt-");
  EXPECT_EQ(beiseite, 1u);

  sync_state_append(o.pfad(), "p1", jetzt, {"b"});
  sync_state_remove(o.pfad(), "p1");
  EXPECT_TRUE(sync_state_load(o.pfad(), "p1").empty());
}

TEST(SyncZustandsdatei, IdsThatAreNoPlainNameNeverReachAFile) {
  kv::testing::TempOrdner o;
  for (const char* id : {"../x", "..", "a/b", ""}) {
    EXPECT_FALSE(sync_state_path(o.pfad(), id)) << id;
    sync_state_save(o.pfad(), id, {{"a", {}}});
  }
  EXPECT_FALSE(fs::exists(o.pfad() / "x.json"));
  EXPECT_FALSE(fs::exists(o.pfad() / "sync"));
}

// A log of 51 lines keeps the newest 50, newest first, each with the time.
TEST(SyncEngineLog, KeepsTheNewestFiftyLinesNewestFirst) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad()};
  SyncEngine& e = *a.state->sync;
  for (int i = 1; i <= 51; ++i) sync_log(e, "z" + std::to_string(i));
  std::lock_guard l(e.protokoll_mutex);
  ASSERT_EQ(e.protokoll.size(), 50u);
  EXPECT_TRUE(std::regex_match(e.protokoll.front(), std::regex(R"(\d\d\.\d\d\. \d\d:\d\d z51)"))) << e.protokoll.front();
  EXPECT_TRUE(e.protokoll.back().ends_with(" z2"));
}

TEST(SyncEngineWecker, AWakeGivenWhileNobodyWaitsEndsTheNextWaitAtOnce) {
  Wecker w;
  w.wecken();
  w.wecken();
  EXPECT_TRUE(w.warten(std::chrono::minutes(10)));
  EXPECT_FALSE(w.warten(std::chrono::milliseconds(1)));  // only one kept
}

struct ScanFixture : ::testing::Test {
  kv::testing::TempOrdner o;
  fs::path wurzel = o.pfad() / "w";
  void SetUp() override { fs::create_directories(wurzel); }
  void datei(const std::string& rel, const std::string& inhalt = "x", int alter_s = 60) {
    fs::path p = wurzel / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << inhalt;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(alter_s));
  }
  std::set<std::string> namen(const ScanErgebnis& e) {
    std::set<std::string> s;
    for (const auto& [k, v] : e.dateien) s.insert(k);
    return s;
  }
};

TEST_F(ScanFixture, SkipRulesExclusionsAndFreshFiles) {
  for (const char* n : {"a.txt", "Thumbs.db", "DESKTOP.INI", "~$x.docx", ".~lock.a#", "b.TMP", "c.part", "d~",
                        "Entwurf.tmp/in.txt", ".gitignore", ".ds_store", "_Papierkorb/x", "_papierkorb/y",
                        "sub/_Papierkorb/z", "Fotos/f.jpg", "Fotos2/g.jpg", "Fotos", "f:o?.txt"})
    if (std::string(n) != "Fotos") datei(n);
  datei("neu.txt", "n", 2);
  auto e = sync_scan_job(wurzel, {"Fotos"}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"a.txt", "_papierkorb/y", "sub/_Papierkorb/z", "Fotos2/g.jpg", "f_o_.txt"}));
  EXPECT_EQ(e.frisch, (std::set<std::string>{"neu.txt"}));
  EXPECT_EQ(e.dateien.at("a.txt").size, 1u);
  EXPECT_EQ(e.dateien.at("a.txt").roh, "");
  EXPECT_EQ(e.dateien.at("f_o_.txt").roh, "f:o?.txt") << "the name on disk, kept where it differs";
  EXPECT_TRUE(e.fehler.empty());
  auto mit_versteckten = sync_scan_job(wurzel, {}, false, jetzt_ms());
  EXPECT_TRUE(mit_versteckten.dateien.contains(".gitignore"));
  EXPECT_FALSE(mit_versteckten.dateien.contains(".ds_store"));
  EXPECT_TRUE(mit_versteckten.dateien.contains("Fotos/f.jpg"));
}

TEST_F(ScanFixture, LinksAreNeitherListedNorFollowed) {
  datei("echt/a.txt");
  fs::create_directories(o.pfad() / "draussen");
  std::ofstream(o.pfad() / "draussen" / "geheim.txt") << "g";
  fs::create_directory_symlink(o.pfad() / "draussen", wurzel / "link");
  fs::create_symlink(wurzel / "echt" / "a.txt", wurzel / "dateilink.txt");
  EXPECT_EQ(namen(sync_scan_job(wurzel, {}, true, jetzt_ms())), (std::set<std::string>{"echt/a.txt"}));
}

TEST_F(ScanFixture, AnUnreadableFolderIsAFailedSubtreeAndItsSiblingsAreScanned) {
  datei("gut/a.txt");
  datei("schlecht/b.txt");
  ScanZugang z;
  z.ordner_oeffnen = [](const fs::path& p) -> DIR* {
    if (p.filename() == "schlecht") {
      errno = EACCES;
      return nullptr;
    }
    return ::opendir(p.c_str());
  };
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms(), z);
  EXPECT_EQ(namen(e), (std::set<std::string>{"gut/a.txt"}));
  ASSERT_EQ(e.fehler.size(), 1u);
  EXPECT_EQ(e.fehler.begin()->first, "schlecht");
  EXPECT_EQ(sync_scan_job(wurzel / "fehlt", {}, true, jetzt_ms()).fehler.count(""), 1u);
}

// A tmpfs mounted inside the folder, in a private mount namespace of a
// child process (a user namespace where that is allowed, else as root), is
// another file system: the scan does not enter it.
TEST_F(ScanFixture, AMountPointInsideTheFolderIsNotEntered) {
  datei("hier.txt");
  fs::create_directories(wurzel / "einhaengung");
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    ::close(rohr[0]);
    auto schreiben = [](const char* pfad, const std::string& text) {
      const int fd = ::open(pfad, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    std::string antwort;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      (void)schreiben("/proc/self/setgroups", "deny");
      if (!schreiben("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !schreiben("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        antwort = "!uid_map";
    } else if (::unshare(CLONE_NEWNS) != 0) {
      antwort = std::string("!unshare: ") + std::strerror(errno);
    }
    if (antwort.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      antwort = std::string("!private: ") + std::strerror(errno);
    if (antwort.empty() && ::mount("kvtest", (wurzel / "einhaengung").c_str(), "tmpfs", 0, nullptr) != 0)
      antwort = std::string("!mount: ") + std::strerror(errno);
    if (antwort.empty()) {
      std::ofstream(wurzel / "einhaengung" / "drin.txt") << "d";
      fs::last_write_time(wurzel / "einhaengung" / "drin.txt", fs::file_time_type::clock::now() - std::chrono::minutes(1));
      const bool sichtbar = fs::exists(wurzel / "einhaengung" / "drin.txt");
      antwort = sichtbar ? "" : "!tmpfs empty";
      for (const auto& [k, v] : sync_scan_job(wurzel, {}, true, jetzt_ms()).dateien) antwort += k + "\n";
    }
    (void)!::write(rohr[1], antwort.data(), antwort.size());
    ::_exit(0);
  }
  ::close(rohr[1]);
  std::string antwort;
  char puffer[256];
  for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;) antwort.append(puffer, static_cast<std::size_t>(n));
  ::close(rohr[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  ASSERT_FALSE(antwort.starts_with("!")) << "no private mount possible here: " << antwort;
  EXPECT_EQ(antwort, "hier.txt\n");
  // Outside the child's namespace the folder is empty again: the mount was its own.
  EXPECT_TRUE(fs::is_empty(wurzel / "einhaengung"));
}

TEST_F(ScanFixture, NamesThatCleanToOnePathAreKeptOutAndReported) {
  datei("a:b.txt", "1");
  datei("a?b.txt", "2");
  datei("a_b.txt", "3");
  datei("x.txt.", "4");
  datei("y.txt");
  datei("d:1/z.txt");  // two folders that clean to one name
  datei("d?1/z.txt");
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"x.txt", "y.txt"}));
  EXPECT_EQ(e.doppelt, (std::set<std::string>{"a_b.txt", "d_1/z.txt"}));
}

}  // namespace
}  // namespace kv::sync

namespace kv::sync {
namespace {

// What the scan could not read is neither forgotten nor trashed, and shows
// as a problem; what it read and found missing is forgotten.
TEST(SyncPassScanFehler, AnUnreadableFolderKeepsItsStateEntries) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  SyncEngine& e = *a.state->sync;
  const fs::path lokal = o.pfad() / "lokal";
  fs::create_directories(lokal / "schlecht");
  fs::create_directories(lokal / "gut");
  e.scan_zugang.ordner_oeffnen = [](const fs::path& p) -> DIR* {
    if (p.filename() == "schlecht") {
      errno = EACCES;
      return nullptr;
    }
    return ::opendir(p.c_str());
  };
  sync_state_save(a.app.datenordner(), "p1",
                  {{"schlecht/b.txt", {1, 1, 1, ServerZeit("t"), false, 0}}, {"gut/weg.txt", {1, 1, 1, ServerZeit("t"), false, 0}}});
  SyncPair p;
  p.id = "p1";
  p.localDir = lokal.string();
  p.remoteDir = "/Persoenlich/x";
  std::optional<std::uint64_t> quota;
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  auto m = sync_state_load(a.app.datenordner(), "p1");
  EXPECT_TRUE(m.contains("schlecht/b.txt"));
  EXPECT_FALSE(m.contains("gut/weg.txt"));
  std::lock_guard l(e.zustaende_mutex);
  ASSERT_EQ(e.zustaende["p1"].problems.size(), 1u);
  EXPECT_EQ(e.zustaende["p1"].problems[0].path, "schlecht");
  EXPECT_EQ(e.zustaende["p1"].state, "idle");
}

}  // namespace
}  // namespace kv::sync

namespace kv::sync {
namespace {

// n deletions pending, m entries left in the state map.
TEST(SyncLoeschungen, ConfirmationIsAskedForElevenWhenTheyAreAFifthAndForMoreThanFiftyAlways) {
  struct Fall {
    std::size_t n, m;
    bool noetig;
  };
  const Fall faelle[] = {
      {0, 0, false},     {1, 0, false},        {10, 0, false},       {10, 1000, false},    {11, 60, false},
      {11, 55, false},   {11, 54, true},       {11, 50, true},       {50, 251, false},     {50, 249, true},
      {51, 1000000, true}, {60, 1000000, true},
  };
  for (const auto& f : faelle) EXPECT_EQ(bestaetigung_noetig(f.n, f.m), f.noetig) << f.n << " of " << f.m;
}

}  // namespace
}  // namespace kv::sync

namespace kv::sync {
namespace {

// The loop on a test clock, signed out with no saved sign-in: every cycle
// fails before a pass, and the waits double from 30 s up to 600 s; sync_now
// starts over at 30 s.
TEST(SyncSchleife, FailedCyclesBackOffFromThirtyToSixHundredSecondsAndSyncNowStartsOver) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  const std::shared_ptr<SyncEngine> ep = a.state->sync;
  SyncEngine& e = *ep;
  e.schleife.abbrechen();
  e.schleife.warten();
  fs::create_directories(o.pfad() / "lokal");
  {
    std::lock_guard l(e.config_mutex);
    e.config.enabled = true;
    SyncPair p;
    p.id = "p1";
    p.localDir = (o.pfad() / "lokal").string();
    p.remoteDir = "/Persoenlich/lokal";
    e.config.pairs = {p};
  }
  e.abgemeldet = false;
  e.pausiert = false;
  auto jetzt = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
  e.uhr = [&] { return jetzt; };
  std::vector<long> wartezeiten;
  std::vector<std::string> letzte_zeilen;
  std::stop_source halt;
  e.schlafen = [&](std::chrono::milliseconds d, std::stop_token) {
    wartezeiten.push_back(static_cast<long>(d.count() / 1000));
    {
      std::lock_guard l(e.protokoll_mutex);
      letzte_zeilen.push_back(e.protokoll.empty() ? "" : e.protokoll.front());
    }
    jetzt += d;
    if (wartezeiten.size() == 8) e.jetzt = true;
    if (wartezeiten.size() == 9) halt.request_stop();
  };
  sync_loop(ep, halt.get_token());
  EXPECT_EQ(wartezeiten, (std::vector<long>{30, 60, 120, 240, 480, 600, 600, 600, 30}));
  ASSERT_EQ(letzte_zeilen.size(), 9u);
  EXPECT_TRUE(letzte_zeilen[0].ends_with(" – neuer Versuch in 30 s")) << letzte_zeilen[0];
  EXPECT_TRUE(letzte_zeilen[5].ends_with(" – neuer Versuch in 600 s")) << letzte_zeilen[5];
  EXPECT_TRUE(letzte_zeilen[8].ends_with(" – neuer Versuch in 30 s")) << letzte_zeilen[8];
  std::lock_guard l(e.zustaende_mutex);
  EXPECT_FALSE(e.zustaende.contains("p1")) << "no pass ran";
}

}  // namespace
}  // namespace kv::sync

namespace kv::sync {
namespace {

// A save that drops or re-points the pair while its pass runs makes the pass
// stale: it writes nothing back and sends nothing.
TEST(SyncPassGeneration, APassOvertakenByASaveWritesNothingBack) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  SyncEngine& e = *a.state->sync;
  const fs::path lokal = o.pfad() / "lokal";
  fs::create_directories(lokal);
  std::ofstream(lokal / "neu.txt") << "n";
  fs::last_write_time(lokal / "neu.txt", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  sync_state_save(a.app.datenordner(), "p1", {{"weg.txt", {1, 1, 1, ServerZeit("t"), false, 0}}});
  const auto vorher = kv::datei::lesen(*sync_state_path(a.app.datenordner(), "p1"));
  ASSERT_TRUE(vorher);
  // The save comes while the folder is being read.
  e.scan_zugang.ordner_oeffnen = [&](const fs::path& p) -> DIR* {
    std::lock_guard l(e.config_mutex);
    ++e.generationen["p1"];
    return ::opendir(p.c_str());
  };
  SyncPair p;
  p.id = "p1";
  p.localDir = lokal.string();
  p.remoteDir = "/Persoenlich/x";
  std::optional<std::uint64_t> quota;
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(kv::datei::lesen(*sync_state_path(a.app.datenordner(), "p1")), vorher)
      << "the forgotten entry and the new file are not written back";
  EXPECT_FALSE(quota) << "nothing was sent";
}

// A stored configuration that does not read is kept beside the settings at
// start, and the mirror starts switched off.
TEST(SyncKonfigLaden, AnUnreadableStoredConfigurationIsKeptBeside) {
  kv::testing::TempOrdner o;
  fs::create_directories(o.pfad() / "daten");
  const std::string text = R"({"sync":{"enabled":"ja","pairs":[]}})";
  ASSERT_TRUE(kv::datei::atomar_schreiben(o.pfad() / "daten" / "settings.json", text));
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  EXPECT_EQ(sync_config_snapshot(*a.state->sync), SyncConfig{});
  std::vector<std::string> kopien;
  for (const auto& d : fs::directory_iterator(o.pfad() / "daten"))
    if (d.path().filename().string().starts_with("settings.json.defekt-"))
      kopien.push_back(kv::datei::lesen(d.path()).value_or(""));
  EXPECT_EQ(kopien, std::vector<std::string>{text});
}

}  // namespace
}  // namespace kv::sync
