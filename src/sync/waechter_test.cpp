#include "sync/waechter.hpp"

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "sync/engine.hpp"
#include "testing/hilfen.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

// Collects the paths of the batches a watcher delivers.
struct Sammler {
  std::mutex m;
  std::condition_variable cv;
  std::vector<fs::path> gesehen;
  Waechter::Handler handler() {
    return [this](const WaechterStapel& s) {
      std::lock_guard l(m);
      gesehen.insert(gesehen.end(), s.pfade.begin(), s.pfade.end());
      cv.notify_all();
    };
  }
  // Waits (well beyond the debounce time) until every path has come.
  bool warten_auf(const std::vector<fs::path>& pfade) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] {
      for (const auto& p : pfade)
        if (std::find(gesehen.begin(), gesehen.end(), p) == gesehen.end()) return false;
      return true;
    });
  }
};

TEST(SyncWaechter, APathBelongsToTheFirstRootHoldingItByWholeComponents) {
  const std::vector<std::pair<std::string, fs::path>> wurzeln = {{"a", "/home/u/Daten"}, {"b", "/home/u/Daten2"},
                                                                 {"c", "/home/u/Daten/innen"}};
  const std::pair<const char*, const char*> faelle[] = {{"/home/u/Daten/x.txt", "a"},   {"/home/u/Daten2/x", "b"},
                                                        {"/home/u/Daten/innen/y", "a"}, {"/home/u/Daten", "a"},
                                                        {"/home/u/Dat", ""},            {"/tmp/x", ""}};
  for (auto [pfad, id] : faelle) EXPECT_EQ(pair_fuer_pfad(wurzeln, pfad), id) << pfad;
}

// A real folder: a file saved in a folder made after the watch began comes
// in a batch once it has been quiet, also when it was written before the new
// folders' watches existed.
TEST(SyncWaechter, ChangesInNewSubfoldersArriveAfterTheyWentQuiet) {
  kv::testing::TempOrdner o;
  fs::create_directories(o.pfad() / "w");
  Sammler sammler;
  auto w = Waechter::erstellen(sammler.handler());
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE((*w)->beobachten(o.pfad() / "w"));
  EXPECT_FALSE((*w)->beobachten(o.pfad() / "fehlt"));
  // Written at once, most likely before the watcher has read the new
  // folders' creation and watched them.
  fs::create_directories(o.pfad() / "w" / "neu" / "tief");
  const fs::path datei = o.pfad() / "w" / "neu" / "tief" / "x.txt";
  std::ofstream(datei) << "x";
  EXPECT_TRUE(sammler.warten_auf({datei}));
}

TEST(SyncWaechter, TheHandlerMarksOnlyTheTouchedPairsAndAnErrorAsksForAFullComparison) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad()};
  auto e = a.state->sync;
  e->vollabgleich_faellig = false;
  const std::vector<std::pair<std::string, fs::path>> wurzeln = {{"p1", "/d/eins"}, {"p2", "/d/zwei"}};
  sync_watch_event(e, wurzeln, {{"/d/zwei/a/b.txt", "/elsewhere"}, false});
  {
    std::lock_guard l(e->geaendert_mutex);
    EXPECT_EQ(e->geaendert, (std::set<std::string>{"p2"}));
  }
  EXPECT_FALSE(e->vollabgleich_faellig);
  sync_watch_event(e, wurzeln, {{}, true});
  EXPECT_TRUE(e->vollabgleich_faellig);
}


// The debounce: a path goes out once it has been quiet for three seconds; a
// change meanwhile starts its wait anew.
TEST(SyncWaechter, APathGoesOutOnlyAfterThreeQuietSeconds) {
  using namespace std::chrono_literals;
  const WaechterUhr::time_point t0{std::chrono::hours(1)};
  std::map<fs::path, WaechterUhr::time_point> offen{{"/a", t0}, {"/b", t0}};
  EXPECT_TRUE(ruhige_pfade(offen, t0).empty());
  EXPECT_TRUE(ruhige_pfade(offen, t0 + 2999ms).empty());
  offen["/b"] = t0 + 2000ms;
  EXPECT_EQ(ruhige_pfade(offen, t0 + 3000ms), std::vector<fs::path>{"/a"});
  EXPECT_TRUE(ruhige_pfade(offen, t0 + 4999ms).empty());
  EXPECT_EQ(ruhige_pfade(offen, t0 + 5000ms), std::vector<fs::path>{"/b"});
  offen["/c"] = t0;
  EXPECT_EQ(ruhige_pfade(offen, t0, true), std::vector<fs::path>{"/c"});
  EXPECT_TRUE(offen.empty());
}

// A pair folder that is a link: what it points to is watched, and changes
// arrive under the folder's own path.
TEST(SyncWaechter, APairFolderThatIsALinkIsWatchedThroughIt) {
  kv::testing::TempOrdner o;
  fs::create_directories(o.pfad() / "ziel" / "unter");
  fs::create_directory_symlink(o.pfad() / "ziel", o.pfad() / "link");
  Sammler sammler;
  auto w = Waechter::erstellen(sammler.handler());
  ASSERT_TRUE(w) << w.error();
  auto r = (*w)->beobachten(o.pfad() / "link");
  ASSERT_TRUE(r) << r.error();
  std::ofstream(o.pfad() / "ziel" / "oben.txt") << "x";
  std::ofstream(o.pfad() / "ziel" / "unter" / "tief.txt") << "y";
  EXPECT_TRUE(sammler.warten_auf({o.pfad() / "link" / "oben.txt", o.pfad() / "link" / "unter" / "tief.txt"}));
  // A file is no folder, and the text says so.
  std::ofstream(o.pfad() / "datei") << "d";
  auto kein = (*w)->beobachten(o.pfad() / "datei");
  ASSERT_FALSE(kein);
  EXPECT_EQ(kein.error(), std::strerror(ENOTDIR));
}

std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The last reference to a watcher may go in its own handler: its thread ends
// on its own afterwards, touching nothing freed (the sanitizer build checks).
TEST(SyncWaechter, AWatcherEndedFromItsOwnHandlerEndsCleanly) {
  kv::testing::TempOrdner o;
  const std::size_t vorher = threads();
  std::unique_ptr<Waechter> w;
  std::promise<void> beendet;
  auto erstellt = Waechter::erstellen([&](const WaechterStapel&) {
    w.reset();
    beendet.set_value();
  });
  ASSERT_TRUE(erstellt);
  w = std::move(*erstellt);
  ASSERT_TRUE(w->beobachten(o.pfad()));
  std::ofstream(o.pfad() / "x.txt") << "x";
  ASSERT_EQ(beendet.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (int i = 0; i < 3000 && threads() > vorher; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(threads(), vorher);
}

// The walk over the folders runs on a worker: folders_watch returns while it
// is held, and the watcher comes into place once it is let go.
TEST(SyncWaechter, TheWatchesAreBuiltOffTheCallingThread) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  auto e = a.state->sync;
  fs::create_directories(o.pfad() / "lokal");
  {
    std::lock_guard l(e->config_mutex);
    e->config.enabled = true;
    SyncPair p;
    p.id = "p1";
    p.localDir = (o.pfad() / "lokal").string();
    p.remoteDir = "/Persoenlich/x";
    e->config.pairs = {p};
  }
  std::promise<std::thread::id> gebaut_auf;
  std::promise<void> weiter;
  auto weiter_f = weiter.get_future().share();
  std::atomic<bool> erstes{true};
  // The start-up's own request may still come by: only the first is held.
  e->beim_waechter_bauen = [&] {
    if (!erstes.exchange(false)) return;
    gebaut_auf.set_value(std::this_thread::get_id());
    weiter_f.wait();
  };
  folders_watch(*e);
  auto auf = gebaut_auf.get_future();
  ASSERT_EQ(auf.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(auf.get(), std::this_thread::get_id());
  weiter.set_value();
  bool da = false;
  for (int i = 0; i < 3000 && !da; ++i) {
    {
      std::lock_guard l(e->waechter_mutex);
      da = e->waechter != nullptr;
    }
    if (!da) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(da);
  e->beim_waechter_bauen = nullptr;
}
}  // namespace
}  // namespace kv::sync
