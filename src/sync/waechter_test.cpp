#include "sync/waechter.hpp"

#include <condition_variable>
#include <fstream>

#include <gtest/gtest.h>

#include "sync/engine.hpp"
#include "testing/hilfen.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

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
  std::mutex m;
  std::condition_variable cv;
  std::vector<fs::path> gesehen;
  auto w = Waechter::erstellen([&](const WaechterStapel& s) {
    std::lock_guard l(m);
    gesehen.insert(gesehen.end(), s.pfade.begin(), s.pfade.end());
    cv.notify_all();
  });
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE((*w)->beobachten(o.pfad() / "w"));
  EXPECT_FALSE((*w)->beobachten(o.pfad() / "fehlt"));
  // Written at once, most likely before the watcher has read the new
  // folders' creation and watched them.
  fs::create_directories(o.pfad() / "w" / "neu" / "tief");
  const fs::path datei = o.pfad() / "w" / "neu" / "tief" / "x.txt";
  std::ofstream(datei) << "x";
  std::unique_lock l(m);
  auto hat = [&] { return std::find(gesehen.begin(), gesehen.end(), datei) != gesehen.end(); };
  // Well beyond the debounce time.
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), hat));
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

}  // namespace
}  // namespace kv::sync
