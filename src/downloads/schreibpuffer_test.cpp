/*
 * Runs the write buffer against real files and compares the counts it reports with the bytes found
 * on disk. A table of piece sizes covers gathering, exact filling, overflow, the direct path and
 * the age limit; a second test covers a failing write.
 */
#include "downloads/schreibpuffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::downloads {
namespace {

TEST(Schreibpuffer, WritesBlocksAtTheirOffsetsAndCountsOnlyWhatReachedTheFile) {
  constexpr std::size_t B = Schreibpuffer::BLOCK;
  // An hour is never reached here, so only size triggers a write; zero makes every later piece
  // flush the one before.
  constexpr std::chrono::hours NIE{1};
  constexpr std::chrono::milliseconds SOFORT{0};
  struct Fall {
    std::vector<std::size_t> stuecke;
    std::vector<std::uint64_t> gemeldet;  // bytes written per piece
    std::chrono::milliseconds hoechstalter = NIE;
  };
  // In the third case the second piece fills the half block, one block is written, and half a
  // block stays behind with the 7 bytes for the final flush.
  for (const auto& f : std::vector<Fall>{{{100, 200}, {0, 0}},
                                         {{B - 1, 1, 5}, {0, B, 0}},
                                         {{B / 2, B, 7}, {0, B, 0}},
                                         {{B + 3}, {B + 3}},      // a large piece on an empty block goes straight
                                         {{1, 2 * B}, {0, 2 * B}},
                                         // an old block is written when the next piece comes
                                         {{100, 200, 300}, {0, 100, 200}, SOFORT}}) {
    kv::testing::TempOrdner ordner;
    const auto pfad = ordner.pfad() / "f.part";
    // Four bytes already in the file show that writing starts at offset 4 and leaves them intact.
    std::ofstream(pfad) << "vorn";
    int fd = ::open(pfad.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    Schreibpuffer p(fd, 4, f.hoechstalter);
    std::string soll = "vorn";
    for (std::size_t i = 0; i < f.stuecke.size(); ++i) {
      // Each piece has its own letter, so a swapped or misplaced block shows in the comparison.
      std::string stueck(f.stuecke[i], static_cast<char>('a' + i));
      soll += stueck;
      auto n = p.aufnehmen(stueck);
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, f.gemeldet[i]) << i;
    }
    const std::uint64_t summe = std::accumulate(f.gemeldet.begin(), f.gemeldet.end(), std::uint64_t{0});
    auto rest = p.leeren();
    ASSERT_TRUE(rest);
    EXPECT_EQ(summe + *rest, soll.size() - 4);
    // A second flush finds nothing gathered and reports 0.
    EXPECT_EQ(*p.leeren(), 0u);
    ::close(fd);
    std::ifstream in(pfad, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), soll);
  }
}

TEST(Schreibpuffer, AFailingWriteIsAFileError) {
  // On Linux this device opens normally but refuses writes as if the disk were full.
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  Schreibpuffer p(fd, 0);
  // Ten bytes are only gathered, so the error first appears at the flush.
  ASSERT_TRUE(p.aufnehmen(std::string(10, 'x')));
  auto r = p.leeren();
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, ApiFehler::Art::Io);
}

}  // namespace
}  // namespace kv::downloads
