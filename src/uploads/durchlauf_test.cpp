#include "uploads/durchlauf.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"
#include "testing/sonder_ordner.hpp"

namespace {

// The walk: name order per folder (bytes), names made safe, sizes from the
// walk itself, links left out at every level, a vanished path gives nothing.
TEST(UploadDurchlauf, TheWalkGivesEveryFileBelowInNameOrderWithoutLinks) {
  namespace fs = std::filesystem;
  kv::testing::TempOrdner o;
  const fs::path w = o.pfad() / "Wurzel";
  fs::create_directories(w / "b" / "tief");
  fs::create_directories(w / "A");
  auto schreiben = [](const fs::path& p, std::size_t n) { std::ofstream(p, std::ios::binary) << std::string(n, 'x'); };
  schreiben(w / "z.mp3", 3);
  schreiben(w / "a?b.mp3", 5);
  schreiben(w / "A" / "eins", 1);
  schreiben(w / "b" / "tief" / "zwei", 2);
  fs::create_symlink(w / "z.mp3", w / "verweis.mp3");
  fs::create_directory_symlink(w / "b", w / "ordnerverweis");

  kv::uploads::GefundeneDateien aus;
  kv::uploads::ordner_durchlaufen(w.string(), "Wurzel", aus);
  kv::uploads::ordner_durchlaufen((w / "fehlt").string(), "fehlt", aus);
  kv::uploads::ordner_durchlaufen((w / "verweis.mp3").string(), "verweis.mp3", aus);
  kv::uploads::ordner_durchlaufen((w / "z.mp3").string(), "z.mp3", aus);
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> bekommen;
  for (std::size_t i = 0; i < aus.size(); ++i) bekommen.emplace_back(aus.lokal(i), aus.relativ(i), aus.groesse(i));
  const std::string p = w.string();
  EXPECT_EQ(bekommen, (std::vector<std::tuple<std::string, std::string, std::uint64_t>>{
                          {p + "/A/eins", "Wurzel/A/eins", 1},
                          {p + "/a?b.mp3", "Wurzel/a_b.mp3", 5},
                          {p + "/b/tief/zwei", "Wurzel/b/tief/zwei", 2},
                          {p + "/z.mp3", "Wurzel/z.mp3", 3},
                          {p + "/z.mp3", "z.mp3", 3},
                      }));
}

// A walk large enough to read its sizes beside the walk, over more folders
// than it keeps open at once: the same entries, order and sizes, and the side
// task sees every entry. The names share their first bytes, end there or go
// on past them.
TEST(UploadDurchlauf, ALargeWalkKeepsOrderAndSizes) {
  namespace fs = std::filesystem;
  kv::testing::TempOrdner o;
  // In byte order.
  const char* const dateinamen[] = {"d0",           "datei-1",   "datei-1.mp3",      "datei-10",
                                    "datei-10.mp3", "datei-100", "datei-1000000000", "datei-1000000000.mp3"};
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> erwartet;
  for (int ordner = 0; ordner < 200; ++ordner) {
    char name[16];
    std::snprintf(name, sizeof name, "o%03d", ordner);
    fs::create_directories(o.pfad() / "w" / name);
    for (int d = 0; d < 8; ++d) {
      const std::string datei = std::string(name) + "/" + dateinamen[d];
      const std::uint64_t groesse = static_cast<std::uint64_t>(ordner * 8 + d) % 23;
      std::ofstream(o.pfad() / "w" / datei, std::ios::binary) << std::string(groesse, 'x');
      erwartet.emplace_back((o.pfad() / "w" / datei).string(), "w/" + datei, groesse);
    }
  }
  kv::uploads::GefundeneDateien aus;
  std::size_t beim_nebenher = 0;
  kv::uploads::ordner_durchlaufen((o.pfad() / "w").string(), "w", aus, [&] { beim_nebenher = aus.size(); });
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> bekommen;
  for (std::size_t i = 0; i < aus.size(); ++i) bekommen.emplace_back(aus.lokal(i), aus.relativ(i), aus.groesse(i));
  EXPECT_EQ(bekommen, erwartet);
  EXPECT_EQ(beim_nebenher, erwartet.size());
}

TEST(UploadDurchlauf, TheWalkTakesRegularFilesOnly) {
  kv::testing::SonderOrdner s;
  kv::uploads::GefundeneDateien aus;
  kv::uploads::ordner_durchlaufen(s.w.string(), "w", aus);
  for (const char* einzeln : {"a-fifo", "c-socket", "d-geraet"})
    kv::uploads::ordner_durchlaufen((s.w / einzeln).string(), einzeln, aus);
  kv::uploads::ordner_durchlaufen("/dev/null", "null", aus);
  ASSERT_EQ(aus.size(), 1u);
  EXPECT_EQ(aus.relativ(0), "w/b.txt");
}

}  // namespace
