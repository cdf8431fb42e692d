// The sync loop in this process on a test clock, against the fake service:
// what the wall clock says of a file decides when it goes up.
#include <sys/stat.h>

#include <fstream>

#include "api/befehle.hpp"
#include "dienst_hilfen.hpp"
#include "sync/engine.hpp"
#include "sync/schleife_testuhr.hpp"

namespace sync_schleife_tests {

namespace fs = std::filesystem;

// A file dated an hour ahead is uploaded by the first pass. A file written
// without pause (fresh at every look) brings the loop back after six seconds
// for a few turns only, then it is a problem and the loop waits for the next
// full comparison.
TEST(SyncSchleifeUhr, AFutureTimeIsUploadedAndAFileWrittenWithoutPauseStopsHurryingTheLoop) {
  kvtest::Umfeld u(false);
  u.dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=100000000"});
  kv::testing::Umgebung basis{"KORVANE_DIENST_BASIS", u.dienst.basis()};
  kv::testing::Umgebung ca{"KORVANE_DIENST_CA", u.dienst.zertifikate().ca.string()};
  kv::testing::HeadlessAnwendung a{u.ordner.pfad() / "daten"};
  const std::shared_ptr<kv::sync::SyncEngine> ep = a.state->sync;
  kv::sync::SyncEngine& e = *ep;
  ASSERT_TRUE(kv::api::anmeldung_pruefen(*e.sitzung, "anna", kv::Geheim("pw")));

  const fs::path lokal = u.ordner.pfad() / "lokal";
  fs::create_directories(lokal);
  std::ofstream(lokal / "zukunft.txt") << "z";
  fs::last_write_time(lokal / "zukunft.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  std::ofstream(lokal / "log.txt") << "l";
  struct stat st{};
  ASSERT_EQ(::stat((lokal / "log.txt").c_str(), &st), 0);
  const std::uint64_t log_zeit = kv::sync::zeit_ms(st.st_mtim);
  // The wall clock stands a second after the log's last write, whenever asked.
  e.wanduhr = [log_zeit] { return log_zeit + 1000; };
  kv::sync::SchleifeTestuhr uhr(ep, lokal, "/Persoenlich/Ziel");
  const auto wartezeiten = uhr.laufen(6);
  EXPECT_EQ(u.dienst.baum().inhalt("/Persoenlich/Ziel/zukunft.txt"), "z");
  EXPECT_FALSE(u.dienst.baum().existiert("/Persoenlich/Ziel/log.txt"));
  EXPECT_EQ(wartezeiten, (std::vector<long>{6, 6, 6, 6, 576, 600}));
  std::lock_guard l(e.zustaende_mutex);
  const auto& probleme = e.zustaende["p1"].problems;
  ASSERT_EQ(probleme.size(), 1u);
  EXPECT_EQ(probleme[0].path, "log.txt");
}

}  // namespace sync_schleife_tests
