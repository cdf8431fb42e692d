/*
 * Checks the drive's helpers from the outside: reading and writing its settings, deriving and
 * testing the target folder, and wording how a child process ended. The folder and process cases
 * use real directories, /proc and forked children, so they need a Linux system.
 */
#include "cloud/laufwerk.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "testing/hilfen.hpp"

namespace kv::cloud {
namespace {

TEST(DriveConfigJson, MissingKeysTakeDefaultsAndWrongTypesGiveTheWholeDefault) {
  // The default target is built from HOME, so it is fixed here before the expected paths are
  // compared.
  testing::Umgebung home("HOME", "/home/anna");
  const DriveConfig vorgabe{"/home/anna/Korvane", "perso", false};
  EXPECT_EQ(drive_config_aus_json(nullptr), vorgabe);
  EXPECT_EQ(drive_config_aus_json(nlohmann::json::parse(R"({"auto": true})")), (DriveConfig{"/home/anna/Korvane", "perso", true}));
  EXPECT_EQ(drive_config_aus_json(nlohmann::json::parse(R"({"target": 5, "auto": true})")), vorgabe);
  EXPECT_EQ(drive_config_aus_json(nlohmann::json::parse(R"({"target": "/m", "scope": "alles", "x": 1})")),
            (DriveConfig{"/m", "alles", false}));
  EXPECT_EQ(drive_config_json({"/m", "alles", true}).dump(), R"({"target":"/m","scope":"alles","auto":true})");
}

TEST(DriveZiel, AnAbsoluteFolderOtherThanTheRoot) {
  // An empty expected text stands for a refusal. Paths are trimmed and normalised before the test
  // for the root, which is why "/a/.." is refused like "/".
  const std::pair<std::string, std::string> faelle[] = {
      {" /home/anna/Korvane/ ", "/home/anna/Korvane"},
      {"/mnt//k/./x/..", "/mnt/k"},
      {"relativ", ""},
      {"", ""},
      {"   ", ""},
      {"/", ""},
      {"//", ""},
      {"/a/..", ""},
      {"P:", ""},
  };
  for (const auto& [eingabe, erwartet] : faelle) {
    auto r = ziel_ableiten(eingabe);
    if (erwartet.empty()) {
      ASSERT_FALSE(r) << eingabe;
      EXPECT_EQ(api_fehler_text(r.error()),
                "Bitte einen leeren Ordner mit vollständigem Pfad als Ziel wählen (nicht „/“).");
    } else {
      ASSERT_TRUE(r) << eingabe;
      EXPECT_EQ(r->string(), erwartet);
    }
  }
}

TEST(DriveZiel, AMissingFolderIsCreatedAFullOneOrAMountPointRefused) {
  testing::TempOrdner o;
  EXPECT_TRUE(ziel_pruefen(o.pfad() / "neu" / "tief"));
  EXPECT_TRUE(std::filesystem::is_directory(o.pfad() / "neu" / "tief"));
  // Builds on the folders made above: neu now holds tief and datei, so it counts as full, and
  // datei is no folder at all.
  std::ofstream(o.pfad() / "neu" / "datei") << "x";
  EXPECT_FALSE(ziel_pruefen(o.pfad() / "neu"));
  EXPECT_FALSE(ziel_pruefen(o.pfad() / "neu" / "datei"));
  EXPECT_TRUE(ist_eingehaengt("/proc"));
  EXPECT_FALSE(ziel_pruefen("/proc"));
}

TEST(DriveEnde, ExitCodeOrSignal) {
  int status = 0;
  // The child leaves through _exit, so it runs none of the test program's exit handlers. The
  // parent passes on the raw wait status, not the exit code.
  if (pid_t p = ::fork(); p == 0) ::_exit(1);
  else ::waitpid(p, &status, 0);
  EXPECT_EQ(ende_text(status), "exit code: 1");
  if (pid_t p = ::fork(); p == 0) {
    ::raise(SIGKILL);
  } else {
    ::waitpid(p, &status, 0);
  }
  EXPECT_EQ(ende_text(status), "signal: 9");
}

}  // namespace
}  // namespace kv::cloud
