/*
 * Runs the folder resolution in an environment of the test's own, with HOME and XDG_CONFIG_HOME
 * pointing into a fresh folder. A table covers the modes that succeed, and a second test empties
 * HOME to force the error.
 */
#include "downloads/zielordner.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/hilfen.hpp"

namespace kv::downloads {
namespace {

TEST(Zielordner, ModesGiveTheirFolders) {
  // Declared first and so destroyed last, after the two environment objects whose values point
  // into it.
  kv::testing::TempOrdner home;
  kv::testing::Umgebung h("HOME", home.pfad().string());
  kv::testing::Umgebung k("XDG_CONFIG_HOME", (home.pfad() / "cfg").string());
  std::filesystem::create_directories(home.pfad() / "cfg");
  // Only the desktop gets an entry, under a name other than the usual one, so that case passes
  // only when this file is read. Downloads has none and must come out as the default below HOME.
  std::ofstream(home.pfad() / "cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";

  using settings::TargetMode;
  struct Fall {
    TargetMode modus;
    std::optional<std::string> dir;
    std::optional<std::filesystem::path> erwartet;
  };
  const Fall faelle[] = {
      {TargetMode::Downloads, std::nullopt, home.pfad() / "Downloads"},
      {TargetMode::Desktop, std::nullopt, home.pfad() / "Schreibtisch"},
      {TargetMode::Custom, "/daten/ziel", std::filesystem::path("/daten/ziel")},
      // An empty folder must not mean the working folder.
      {TargetMode::Custom, "", home.pfad() / "Downloads"},
      {TargetMode::Ask, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    settings::Settings s;
    s.targetMode = f.modus;
    s.customDir = f.dir;
    auto r = zielordner_aufloesen(s);
    // Tests only that there was no error; the optional inside may still be empty, as it must be
    // for Ask.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, f.erwartet);
  }
}

TEST(Zielordner, AFolderThatCannotBeDeterminedIsAnErrorWithoutItsCause) {
  kv::testing::Umgebung h("HOME", "");
  settings::Settings s;
  s.targetMode = settings::TargetMode::Desktop;
  auto r = zielordner_aufloesen(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Zielordner nicht gefunden: unknown path");
}

}  // namespace
}  // namespace kv::downloads
