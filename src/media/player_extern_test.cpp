/*
 * Tests the title and arguments for an external player and the search for one along PATH. The
 * search runs against stub programs in a temporary folder, with PATH swapped for the length of a
 * block and put back by a destructor.
 */
#include "media/player_extern.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::media {
namespace {

TEST(PlayerExtern, TitleAndArgumentsCarryNoAddress) {
  EXPECT_EQ(player_titel("/Filme/Urlaub 2024.mkv"), "Urlaub 2024.mkv");
  EXPECT_EQ(player_titel("Film.mkv"), "Film.mkv");
  EXPECT_EQ(player_titel("/Filme/"), "");
  EXPECT_EQ(player_argumente("mpv", "Urlaub 2024.mkv", "/d/liste.m3u"),
            (std::vector<std::string>{"--force-media-title=Urlaub 2024.mkv", "--playlist=/d/liste.m3u"}));
  EXPECT_EQ(player_argumente("VLC", "", "/d/liste.m3u"),
            (std::vector<std::string>{"--play-and-exit", "--meta-title=", "/d/liste.m3u"}));
}

class PathSetzen {
 public:
  // The old value is copied, since a later setenv may invalidate the pointer that getenv returned.
  explicit PathSetzen(const std::string& wert) : alt_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", wert.c_str(), 1);
  }
  ~PathSetzen() { ::setenv("PATH", alt_.c_str(), 1); }

 private:
  std::string alt_;
};

// With false the file exists with mode 0644, so it fails only for its missing execute right.
void programm(const std::filesystem::path& p, bool ausfuehrbar = true) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  ::chmod(p.c_str(), ausfuehrbar ? 0755 : 0644);
}

TEST(PlayerSuche, AbsolutePathFoldersOnlyMpvBeforeVlcInOneFolder) {
  kv::testing::TempOrdner t;
  const auto a = t.pfad() / "a", b = t.pfad() / "b", c = t.pfad() / "c";
  programm(a / "vlc", false);           // not executable
  std::filesystem::create_directories(a / "mpv");  // a folder, not a program
  programm(b / "vlc");
  programm(b / "mpv");
  programm(c / "vlc");
  programm(t.pfad() / "Korvane-Software" / "mpv");
  {
    // Folder a offers a vlc without execute right and a folder called mpv, and the "::" adds an
    // empty piece; all are passed over. In b both programs qualify and mpv wins.
    PathSetzen p(a.string() + "::" + b.string());
    auto r = player_suchen(t.pfad() / "Korvane-Software");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "mpv");
    EXPECT_EQ(r->pfad, b / "mpv");
    EXPECT_EQ(player_status(r).dump(), R"({"vorhanden":true,"name":"mpv","pfad":")" + (b / "mpv").string() + "\"}");
  }
  {
    // The relative folder really holds a runnable mpv and stands first, so finding VLC in c proves
    // that it was skipped for being relative.
    PathSetzen p("relativ:" + c.string());
    std::filesystem::create_directories("relativ");
    programm("relativ/mpv");
    auto r = player_suchen({});
    std::filesystem::remove_all("relativ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "VLC");
    EXPECT_EQ(r->pfad, c / "vlc");
  }
  {
    // The software folder passed in holds a runnable mpv, yet the result stays empty because only
    // PATH counts.
    PathSetzen p(a.string());
    EXPECT_FALSE(player_suchen(t.pfad() / "Korvane-Software"));
    EXPECT_EQ(player_status(std::nullopt).dump(), R"({"vorhanden":false,"name":"","pfad":""})");
  }
}

}  // namespace
}  // namespace kv::media
