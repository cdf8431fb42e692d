/*
 * Runs the segmented download against a test service that holds one 100-byte file, then compares
 * the ranges it asked for, the bytes on disk, the state file and the error texts. Each case builds
 * its own fixture, so folder, recorded requests and progress reports start empty. The resume cases
 * place a partial file and a state file by hand before the download starts.
 */
#include "downloads/segmente.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "downloads/teile.hpp"
#include "downloads/testdienst.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace kv::downloads {
namespace {

namespace fs = std::filesystem;
using kv::testing::TempOrdner;
using testing::muster;
using testing::Testdienst;

// The segmented downloader on a 100-byte file.
struct Segmente {
  TempOrdner ordner;
  Testdienst dienst;
  // Needs ordner, which is declared first and so is constructed before it.
  fs::path teil = ordner.pfad() / "x.part";
  std::string inhalt = muster(100);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> meldungen;

  Segmente() { dienst.dateien["/F/x"] = inhalt; }
  std::expected<void, ApiFehler> laden(bool fortsetzen) {
    return teile_laden(dienst, "/F/x", teil, [&](std::uint64_t d, std::uint64_t s) { meldungen.emplace_back(d, s); },
                       inhalt.size(), nullptr, fortsetzen, {});
  }
  std::vector<std::string> sortierte_anfragen() const {
    // The parts run at once and their requests can arrive in any order, so the record is sorted
    // before comparing.
    auto a = dienst.anfragen();
    std::sort(a.begin(), a.end());
    return a;
  }
};

TEST(Segmente, FreshAndResumedDownloadsAskOnlyForMissingRanges) {
  {
    Segmente s;
    ASSERT_TRUE(s.laden(false));
    // 100 = 3 * 33 + 1 gives lengths 34, 33 and 33; a Range header includes its last byte, so [0,
    // 34) is asked as 0-33.
    EXPECT_EQ(s.sortierte_anfragen(), (std::vector<std::string>{"bytes=0-33", "bytes=34-66", "bytes=67-99"}));
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
    EXPECT_FALSE(fs::exists(teile_pfad(s.teil)));
    EXPECT_EQ(s.meldungen.back(), (std::pair<std::uint64_t, std::uint64_t>{100, 0}));
  }
  {  // part 2 has 10 bytes, part 1 is complete; a count beyond part 3 restarts that part
    Segmente s;
    std::string halb = s.inhalt.substr(0, 44) + std::string(56, '\0');
    ASSERT_TRUE(datei::atomar_schreiben(s.teil, halb));
    // Part 2 starts at 34 and has 10 bytes, so its request begins at 44; 500 exceeds the 33 bytes
    // of part 3, which is asked again from 67.
    teile_schreiben(teile_pfad(s.teil), {100, {34, 10, 500}});
    ASSERT_TRUE(s.laden(true));
    EXPECT_EQ(s.sortierte_anfragen(), (std::vector<std::string>{"bytes=44-66", "bytes=67-99"}));
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
  }
  // The first has total 101 instead of 100, the second has two counts for three parts.
  for (Teile falsch : {Teile{101, {0, 0, 0}}, Teile{100, {34, 33}}}) {  // a state that does not fit starts afresh
    Segmente s;
    ASSERT_TRUE(datei::atomar_schreiben(s.teil, std::string(100, 'q')));
    teile_schreiben(teile_pfad(s.teil), falsch);
    ASSERT_TRUE(s.laden(true));
    EXPECT_EQ(s.dienst.anfragen().size(), 3u);
    EXPECT_EQ(*datei::lesen(s.teil), s.inhalt);
  }
}

TEST(Segmente, PartFaultsEndWithTheirTexts) {
  // Each fault hits one part only, so the text names that part.
  struct Fall {
    std::function<void(Testdienst&)> einrichten;
    const char* text;
    const char* bereich = "bytes=34-66";
  };
  const Fall faelle[] = {
      {[](Testdienst& d) { d.bereiche = false; }, "Teilstück 1 nicht erhalten (HTTP 200)", "bytes=0-33"},
      {[](Testdienst& d) { d.extra = "z"; }, "Teilstück 2 zu lang"},
      {[](Testdienst& d) { d.abbruch_nach = 10; }, "connection closed"},
      {[](Testdienst& d) { d.falscher_bereich = "bytes 0-33/100"; }, "Teilstück 2 passt nicht zur Anfrage (Content-Range bytes 0-33/100)"},
  };
  for (const auto& f : faelle) {
    Segmente s;
    f.einrichten(s.dienst);
    s.dienst.nur_fuer = f.bereich;
    auto r = s.laden(false);
    ASSERT_FALSE(r) << f.text;
    EXPECT_EQ(r.error().text, f.text);
    EXPECT_EQ(r.error().art, ApiFehler::Art::Network);
    EXPECT_TRUE(fs::exists(teile_pfad(s.teil))) << f.text;  // the next start resumes
  }
  {  // a server whose file size changed: state and partial file go, the next try asks afresh
    Segmente s;
    // Total 200 contradicts the expected 100; the wrong range in the table above still names 100
    // and therefore keeps the state.
    s.dienst.falscher_bereich = "bytes 0-33/200";
    ASSERT_FALSE(s.laden(false));
    EXPECT_FALSE(fs::exists(teile_pfad(s.teil)));
    EXPECT_FALSE(fs::exists(s.teil));
  }
}

}  // namespace
}  // namespace kv::downloads
