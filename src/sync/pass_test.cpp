#include "sync/pass.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "sync/engine.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

// A pass of one pair whose server refuses every connection: a pass that
// needs no server succeeds, any request ends it with an error.
struct PassFixture : ::testing::Test {
  kv::testing::TempOrdner o;
  kv::testing::Umgebung basis{"KORVANE_DIENST_BASIS", "https://127.0.0.1:9"};
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  SyncEngine& e = *a.state->sync;
  fs::path lokal = o.pfad() / "lokal";
  SyncPair p;
  std::optional<std::uint64_t> quota;

  void SetUp() override {
    fs::create_directories(lokal);
    p.id = "p1";
    p.localDir = lokal.string();
    p.remoteDir = "/Persoenlich/x";
    p.mirrorDeletes = true;
  }
  void datei(const std::string& rel, int alter_s = 60) {
    fs::create_directories((lokal / rel).parent_path());
    std::ofstream(lokal / rel) << "x";
    fs::last_write_time(lokal / rel, fs::file_time_type::clock::now() - std::chrono::seconds(alter_s));
  }
  PairStatus status() {
    std::lock_guard l(e.zustaende_mutex);
    return e.zustaende["p1"];
  }
  StateMap zustand() { return sync_state_load(a.app.datenordner(), "p1"); }
};

const FileState SYNCHRON{1, 1, 1, ServerZeit("t"), false, 0};

// What the scan could not read is neither forgotten nor trashed, and shows
// as a problem; what it read and found missing is forgotten.
TEST_F(PassFixture, AnUnreadableFolderKeepsItsStateEntries) {
  p.mirrorDeletes = false;
  fs::create_directories(lokal / "schlecht");
  fs::create_directories(lokal / "gut");
  e.scan_zugang.ordner_oeffnen = [](const fs::path& pfad) -> DIR* {
    if (pfad.filename() == "schlecht") {
      errno = EACCES;
      return nullptr;
    }
    return ::opendir(pfad.c_str());
  };
  sync_state_save(a.app.datenordner(), "p1", {{"schlecht/b.txt", SYNCHRON}, {"gut/weg.txt", SYNCHRON}});
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  auto m = zustand();
  EXPECT_TRUE(m.contains("schlecht/b.txt"));
  EXPECT_FALSE(m.contains("gut/weg.txt"));
  const auto z = status();
  ASSERT_EQ(z.problems.size(), 1u);
  EXPECT_EQ(z.problems[0].path, "schlecht");
  EXPECT_EQ(z.state, "idle");
}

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

// A save that drops or re-points the pair while its pass runs makes the pass
// stale: it writes nothing back and sends nothing.
TEST_F(PassFixture, APassOvertakenByASaveWritesNothingBack) {
  p.mirrorDeletes = false;
  datei("neu.txt");
  sync_state_save(a.app.datenordner(), "p1", {{"weg.txt", SYNCHRON}});
  const auto vorher = kv::datei::lesen(*sync_state_path(a.app.datenordner(), "p1"));
  ASSERT_TRUE(vorher);
  // The save comes while the folder is being read.
  e.scan_zugang.ordner_oeffnen = [this](const fs::path& pfad) -> DIR* {
    std::lock_guard l(e.config_mutex);
    ++e.generationen["p1"];
    return ::opendir(pfad.c_str());
  };
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(kv::datei::lesen(*sync_state_path(a.app.datenordner(), "p1")), vorher)
      << "the forgotten entry and the new file are not written back";
  EXPECT_FALSE(quota) << "nothing was sent";
}

// A settings save while the folder is read stops the pass: missing files are
// neither forgotten under the old settings nor trashed, and a pending answer
// stays for the next pass.
TEST_F(PassFixture, APassStoppedByASettingsSaveLeavesDeletionsToTheNextPass) {
  p.mirrorDeletes = false;
  sync_state_save(a.app.datenordner(), "p1", {{"weg.txt", SYNCHRON}, {"auch-weg.txt", SYNCHRON}});
  {
    std::lock_guard l(e.loeschungen_mutex);
    e.loeschungen["p1"] = Loeschungen{{"auch-weg.txt"}, Antwort::bestaetigt};
  }
  e.scan_zugang.ordner_oeffnen = [this](const fs::path& pfad) -> DIR* {
    e.anhalten = true;
    return ::opendir(pfad.c_str());
  };
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(zustand(), (StateMap{{"auch-weg.txt", SYNCHRON}, {"weg.txt", SYNCHRON}}));
  EXPECT_FALSE(quota) << "nothing was sent";
  std::lock_guard l(e.loeschungen_mutex);
  ASSERT_TRUE(e.loeschungen.contains("p1"));
  EXPECT_EQ(e.loeschungen["p1"].antwort, Antwort::bestaetigt);
}

// Entries a rule of the scan leaves out are forgotten, never moved to the
// trash, whether the file still exists or not; so are entries given up as
// `removed`. A move would have asked the server and failed the pass.
TEST_F(PassFixture, EntriesLeftOutByARuleAndRemovedOnesAreOnlyForgotten) {
  datei(".versteckt/a.txt");
  datei(".profil");
  datei("Fotos/f.jpg");
  datei("Entwurf.tmp/in.txt");
  datei("bleibt.txt");
  p.exclude = {"Fotos"};
  FileState entfernt = SYNCHRON;
  entfernt.removed = true;
  entfernt.wieder = 1;
  sync_state_save(a.app.datenordner(), "p1",
                  {{".versteckt/a.txt", SYNCHRON}, {".profil", SYNCHRON}, {"Fotos/f.jpg", SYNCHRON},
                   {"Entwurf.tmp/in.txt", SYNCHRON}, {"_Papierkorb/alt.txt", SYNCHRON}, {"weg.txt", entfernt},
                   {"bleibt.txt", FileState{1, static_cast<std::uint64_t>(0), 1, ServerZeit("t"), false, 0}}});
  // bleibt.txt is compared by size and time only: give it the file's own.
  auto m = zustand();
  struct stat st{};
  ASSERT_EQ(::stat((lokal / "bleibt.txt").c_str(), &st), 0);
  m["bleibt.txt"].mtime = zeit_ms(st.st_mtim);
  sync_state_save(a.app.datenordner(), "p1", m);

  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(zustand(), (StateMap{{"bleibt.txt", m["bleibt.txt"]}}));
  std::lock_guard l(e.loeschungen_mutex);
  EXPECT_TRUE(e.loeschungen.empty());
}

// A FIFO put in the place of a file after the scan neither blocks the pass
// nor is read: the file is a problem of its own, and nothing is asked of the
// server for it.
TEST_F(PassFixture, AFifoInThePlaceOfAFileIsItsProblemAndBlocksNothing) {
  datei("neu.txt");
  e.scan_zugang.metadaten = [this](int fd, const char* name, struct stat* st) {
    const int r = ::fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW);
    if (std::string(name) == "neu.txt") {
      fs::remove(lokal / "neu.txt");
      ::mkfifo((lokal / "neu.txt").c_str(), 0600);
    }
    return r;
  };
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  const auto z = status();
  ASSERT_EQ(z.problems.size(), 1u);
  EXPECT_EQ(z.problems[0].path, "neu.txt");
  EXPECT_NE(z.problems[0].reason.find("keine gewöhnliche Datei"), std::string::npos) << z.problems[0].reason;
  EXPECT_FALSE(quota) << "nothing was sent";
}

// A pair folder that cannot be listed ends the pass in "error" with the
// system's text, and no time of a completed pass is set.
TEST_F(PassFixture, AnUnreadablePairFolderEndsInErrorWithItsText) {
  e.scan_zugang.ordner_oeffnen = [this](const fs::path& pfad) -> DIR* {
    if (pfad == lokal) {
      errno = EACCES;
      return nullptr;
    }
    return ::opendir(pfad.c_str());
  };
  sync_state_save(a.app.datenordner(), "p1", {{"a.txt", SYNCHRON}});
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r) << r.error().text;
  const auto z = status();
  EXPECT_EQ(z.state, "error");
  EXPECT_EQ(z.message, "Ordner nicht lesbar: " + std::string(std::strerror(EACCES)));
  EXPECT_FALSE(z.lastSync);
  EXPECT_TRUE(zustand().contains("a.txt"));
}

// A file found freshly written pass after pass hurries the loop for a few
// passes only, then it is a problem; once it rests it counts from anew.
TEST_F(PassFixture, AFileWrittenWithoutPauseBecomesAProblemAfterAFewPasses) {
  datei("log.txt", 0);
  struct stat st{};
  ASSERT_EQ(::stat((lokal / "log.txt").c_str(), &st), 0);
  const std::uint64_t mtime = zeit_ms(st.st_mtim);
  e.wanduhr = [mtime] { return mtime + 1000; };
  std::vector<bool> bald;
  for (int i = 0; i < 6; ++i) {
    auto r = sync_pass(e, p, quota, false);
    ASSERT_TRUE(r) << r.error().text;
    bald.push_back(*r);
  }
  EXPECT_EQ(bald, (std::vector<bool>{true, true, true, true, false, false}));
  auto z = status();
  ASSERT_EQ(z.problems.size(), 1u);
  EXPECT_EQ(z.problems[0].path, "log.txt");
  EXPECT_FALSE(z.problems[0].retry);
  // At rest (and so uploaded by the next pass with a server) it is counted anew.
  e.wanduhr = [mtime] { return mtime + 10000; };
  sync_state_save(a.app.datenordner(), "p1", {});
  (void)sync_pass(e, p, quota, false);
  e.wanduhr = [mtime] { return mtime + 1000; };
  auto r = sync_pass(e, p, quota, false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
}

// A save that drops the pair while the pass writes its state file: the
// command does not wait for the pass, and the file is gone once the pass has
// written it; the old state never comes back.
TEST_F(PassFixture, ASaveDroppingThePairWhileItsStateIsWrittenRemovesItAfterTheWrite) {
  p.mirrorDeletes = false;
  sync_state_save(a.app.datenordner(), "p1", {{"weg.txt", SYNCHRON}});
  {
    std::lock_guard l(e.config_mutex);
    e.config.pairs = {p};
  }
  std::promise<void> im_schreiben, weiter;
  auto weiter_f = weiter.get_future().share();
  e.beim_zustand_schreiben = [&] {
    im_schreiben.set_value();
    weiter_f.wait();
  };
  auto pass = std::async(std::launch::async, [&] { return sync_pass(e, p, quota, false); });
  im_schreiben.get_future().wait();
  const auto antwort = a.rufen("sync_save", {{"config", {{"enabled", false}, {"pairs", nlohmann::json::array()}}}});
  EXPECT_TRUE(antwort.ok) << kv::testing::HeadlessAnwendung::wert(antwort).dump();
  weiter.set_value();
  ASSERT_TRUE(pass.get());
  e.beim_zustand_schreiben = nullptr;
  EXPECT_FALSE(fs::exists(*sync_state_path(a.app.datenordner(), "p1")));
  EXPECT_TRUE(sync_state_load(a.app.datenordner(), "p1").empty());
}

// A retry request outlives the program: asked for, then the program ends; the
// pair's first pass after the start takes it into the state file.
TEST_F(PassFixture, ARetryRequestIsKeptUntilAPassHasSavedIt) {
  datei("a.txt");
  sync_state_save(a.app.datenordner(), "p1", {{"a.txt", SYNCHRON}});
  const auto antwort = a.rufen("sync_retry", {{"id", "p1"}, {"path", "a.txt"}});
  ASSERT_TRUE(antwort.ok);
  const fs::path datei = a.app.datenordner() / "sync" / "p1.erneut";
  EXPECT_TRUE(fs::exists(datei));
  // A restart: the memory of the running program is gone, the start reads the files.
  {
    std::lock_guard l(e.erneut_mutex);
    e.erneut.clear();
  }
  {
    std::lock_guard l(e.config_mutex);
    e.config.pairs = {p};
  }
  sync_erneut_laden(e);
  (void)sync_pass(e, p, quota, false);  // ends at the upload: the server refuses
  EXPECT_EQ(zustand().at("a.txt").size, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(fs::exists(datei));
}


// Another folder where the pair's was (the empty mount point of a drive not
// mounted has another device and inode): its missing files are not moved to
// the trash unasked, however few; without mirrored deletions their entries
// stay. Answered once, the folder is the pair's.
TEST_F(PassFixture, AnotherFolderInThePairFoldersPlaceTrashesNothingUnasked) {
  for (const bool spiegeln : {true, false}) {
    SCOPED_TRACE(spiegeln);
    p.mirrorDeletes = spiegeln;
    fs::remove_all(lokal);
    fs::create_directories(lokal);
    fs::remove(a.app.datenordner() / "sync" / "p1.ort");
    sync_state_save(a.app.datenordner(), "p1", {});
    ASSERT_TRUE(sync_pass(e, p, quota, false));  // the folder is remembered
    sync_state_save(a.app.datenordner(), "p1", {{"a.txt", SYNCHRON}, {"b/c.txt", SYNCHRON}});
    fs::rename(lokal, o.pfad() / "eingehaengt");
    fs::create_directories(lokal);
    auto r = sync_pass(e, p, quota, false);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(zustand().size(), 2u);
    {
      std::lock_guard l(e.loeschungen_mutex);
      EXPECT_EQ(e.loeschungen.contains("p1"), spiegeln);
      if (spiegeln) {
        EXPECT_EQ(e.loeschungen["p1"].pfade, (std::vector<std::string>{"a.txt", "b/c.txt"}));
      }
    }
    EXPECT_EQ(status().state, spiegeln ? "confirm" : "idle");
    fs::remove_all(o.pfad() / "eingehaengt");
    {
      std::lock_guard l(e.loeschungen_mutex);
      if (spiegeln) e.loeschungen["p1"].antwort = Antwort::abgelehnt;
    }
    ASSERT_TRUE(sync_pass(e, p, quota, false));
    EXPECT_EQ(zustand().size(), spiegeln ? 0u : 2u);
  }
}

// The pass asks before moving many deletions into the trash: more than 50,
// or 11 and more that are more than a fifth of the entries; fewer are moved
// at once (which the refusing server turns into an error here).
TEST_F(PassFixture, ManyDeletionsWaitForTheAnswerBeyondTheThresholds) {
  struct Fall {
    std::size_t weg, alle;
    bool frage;
  };
  for (const Fall f : {Fall{11, 50, true}, Fall{11, 56, false}, Fall{51, 2000, true}, Fall{50, 251, false}, Fall{10, 10, false}}) {
    SCOPED_TRACE(std::to_string(f.weg) + " of " + std::to_string(f.alle));
    fs::remove_all(lokal);
    fs::create_directories(lokal);
    fs::remove(a.app.datenordner() / "sync" / "p1.ort");
    {
      std::lock_guard l(e.loeschungen_mutex);
      e.loeschungen.clear();
    }
    StateMap m;
    for (std::size_t i = 0; i < f.alle; ++i) {
      const std::string rel = "d/" + std::to_string(i) + ".txt";
      FileState z = SYNCHRON;
      if (i >= f.weg) {
        datei(rel);
        struct stat st{};
        ASSERT_EQ(::stat((lokal / rel).c_str(), &st), 0);
        z.mtime = zeit_ms(st.st_mtim);
      }
      m.emplace(rel, z);
    }
    sync_state_save(a.app.datenordner(), "p1", m);
    auto r = sync_pass(e, p, quota, false);
    EXPECT_EQ(r.has_value(), f.frage) << (r ? "" : r.error().text);
    std::lock_guard l(e.loeschungen_mutex);
    EXPECT_EQ(e.loeschungen.contains("p1") ? e.loeschungen["p1"].pfade.size() : 0u, f.frage ? f.weg : 0u);
  }
}

// settings.json keeps the configuration's keys in their own order.
TEST_F(PassFixture, TheStoredConfigurationKeepsItsKeyOrder) {
  const auto antwort = a.rufen(
      "sync_save", {{"config", {{"pairs", {{{"exclude", {"x"}}, {"remoteDir", "/Persoenlich/z"}, {"localDir", lokal.string()}, {"id", "p1"}}}},
                                {"autostart", false},
                                {"enabled", false}}}});
  ASSERT_TRUE(antwort.ok) << kv::testing::HeadlessAnwendung::wert(antwort).dump();
  const auto text = kv::datei::lesen(a.app.datenordner() / "settings.json");
  ASSERT_TRUE(text);
  const auto gespeichert = nlohmann::ordered_json::parse(*text)["sync"];
  EXPECT_EQ(gespeichert.dump(), R"({"enabled":false,"autostart":false,"pairs":[{"id":"p1","localDir":")" + lokal.string() +
                                    R"(","remoteDir":"/Persoenlich/z","mirrorDeletes":false,"skipHidden":true,"paused":false,"exclude":["x"]}]})");
}
}  // namespace
}  // namespace kv::sync
