#include "sync/schleife.hpp"

#include <gtest/gtest.h>

#include "sync/schleife_testuhr.hpp"
#include "testing/hilfen.hpp"

namespace kv::sync {
namespace {

namespace fs = std::filesystem;

// The loop on a test clock, signed out with no saved sign-in: every cycle
// fails before a pass, and the waits double from 30 s up to 600 s; sync_now
// starts over at 30 s.
TEST(SyncSchleife, FailedCyclesBackOffFromThirtyToSixHundredSecondsAndSyncNowStartsOver) {
  kv::testing::TempOrdner o;
  kv::testing::HeadlessAnwendung a{o.pfad() / "daten"};
  const std::shared_ptr<SyncEngine> ep = a.state->sync;
  SyncEngine& e = *ep;
  fs::create_directories(o.pfad() / "lokal");
  SchleifeTestuhr uhr(ep, o.pfad() / "lokal", "/Persoenlich/lokal");
  std::vector<std::string> letzte_zeilen;
  const auto wartezeiten = uhr.laufen(9, [&](std::size_t n) {
    {
      std::lock_guard l(e.protokoll_mutex);
      letzte_zeilen.push_back(e.protokoll.empty() ? "" : e.protokoll.front());
    }
    if (n == 8) e.jetzt = true;
  });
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
