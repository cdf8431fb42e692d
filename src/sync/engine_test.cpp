#include "sync/engine.hpp"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "sync/pass.hpp"
#include "sync/scan.hpp"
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
  StateMap m{{"a/b.txt", {5, 1000, 5, "Mon, 01 May", false, 0}}, {"c \"q\".txt", {1, 2, 3, std::nullopt, true, 255}}};
  sync_state_save(o.pfad(), "p1", m);  // creates the folder "sync"
  EXPECT_EQ(sync_state_load(o.pfad(), "p1"), m);
  auto einzeln = state_map_text({{"x", {1, 2, 3, std::nullopt, false, 0}}});
  EXPECT_EQ(einzeln, R"({"x":{"size":1,"mtime":2,"remoteSize":3,"remoteMtime":null,"removed":false,"wieder":0}})");
  auto r = state_map_lesen(R"( { "x" : {"remoteSize":3, "mtime":2, "size":1, "other":[1]} } )");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("x"), (FileState{1, 2, 3, std::nullopt, false, 0}));
  EXPECT_TRUE(sync_state_load(o.pfad(), "fehlt").empty());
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
  EXPECT_EQ(e.dateien.at("a.txt").path, wurzel / "a.txt");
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

TEST_F(ScanFixture, NamesThatCleanToOnePathAreKeptOutAndReported) {
  datei("a:b.txt", "1");
  datei("a?b.txt", "2");
  datei("a_b.txt", "3");
  datei("x.txt.", "4");
  datei("y.txt");
  auto e = sync_scan_job(wurzel, {}, true, jetzt_ms());
  EXPECT_EQ(namen(e), (std::set<std::string>{"x.txt", "y.txt"}));
  EXPECT_EQ(e.doppelt, (std::set<std::string>{"a_b.txt"}));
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
                  {{"schlecht/b.txt", {1, 1, 1, "t", false, 0}}, {"gut/weg.txt", {1, 1, 1, "t", false, 0}}});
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
