// The program's roles, chosen by the first argument alone.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"

namespace {

using kv::platform::ProzessOptionen;
using kv::platform::prozess_ausfuehren;

// Runs the program and returns its result. A failed start is recorded as a test failure and gives
// a default result, so the checks after it still run.
kv::platform::ProzessErgebnis starten(std::vector<std::string> args, ProzessOptionen o = {}) {
  auto r = prozess_ausfuehren(KV_PROGRAM_BIN, args, o);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : kv::platform::ProzessErgebnis{};
}

TEST(ProzessStart, RclonePassPrintsTheVariableAndALineFeed) {
  {
    kv::testing::Umgebung pass("KV_RCLONE_PASS", "geheim wort");
    auto r = starten({"--rclone-pass"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.ausgabe, "geheim wort\n");
    // Further arguments change nothing, because the first one decides.
    r = starten({"--rclone-pass", "mehr", "argumente"});
    EXPECT_EQ(r.ausgabe, "geheim wort\n");
  }
  {
    kv::testing::Umgebung pass("KV_RCLONE_PASS", "");
    // An empty value is still a value, so the line feed is printed.
    EXPECT_EQ(starten({"--rclone-pass"}).ausgabe, "\n");
  }
  {
    // With std::nullopt in place of a value not even the line feed appears, and the exit code is
    // still 0.
    kv::testing::Umgebung pass("KV_RCLONE_PASS", std::nullopt);
    auto r = starten({"--rclone-pass"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.ausgabe, "");
  }
  {
    // These two bytes are not valid UTF-8. The outcome is the same as without a value: no output,
    // code 0.
    kv::testing::Umgebung pass("KV_RCLONE_PASS", "\xff\xfe");
    auto r = starten({"--rclone-pass"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.ausgabe, "");
  }
}

// Near misses of the argument: other case, a value attached, a leading space, second place. Taken
// for the password mode, they would end with 0 and not 101.
TEST(ProzessStart, AnythingElseStartsTheWindowApplication) {
  // Without a display back end the window application cannot be built: exit code 101.
  kv::testing::TempOrdner home;
  ProzessOptionen o;
  // Home and data folder lie in the temporary folder, away from the user's own.
  o.umgebung = {{"HOME", home.pfad().string()}, {"XDG_DATA_HOME", (home.pfad() / "data").string()}, {"DISPLAY", ""}};
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--RCLONE-PASS"}, {"--rclone-pass=x"}, {" --rclone-pass"}, {"--minimized", "--rclone-pass"}}) {
    auto r = starten(args, o);
    EXPECT_EQ(r.exit_code, 101) << args[0];
    EXPECT_EQ(r.ausgabe, "") << args[0];
  }
}

// A missing argument or job file gives 2, while a file that exists under another name gives 3.
TEST(ProzessStart, HelperModesEndWithTheirCodes) {
  kv::testing::TempOrdner ordner;
  std::ofstream(ordner.pfad() / "anderer-name.json") << "{}";
  EXPECT_EQ(starten({"--kv-usb-helfer"}).exit_code, 2);
  EXPECT_EQ(starten({"--kv-usb-helfer", (ordner.pfad() / "fehlt.json").string()}).exit_code, 2);
  EXPECT_EQ(starten({"--kv-usb-helfer", (ordner.pfad() / "anderer-name.json").string(), "abc"}).exit_code, 3);
  // The helper with its install folder but no job: 2; further arguments are ignored.
  {
    kv::testing::TempOrdner wurzel;
    std::filesystem::create_directories(wurzel.pfad() / "opt/korvane-systemsicherung/daten/auftrag");
    ProzessOptionen o;
    o.umgebung = {{"KORVANE_SYSTEMWURZEL", wurzel.pfad().string()}};
    EXPECT_EQ(starten({"--kv-systemsicherung", "extra"}, o).exit_code, 2);
  }
  EXPECT_EQ(starten({"--kv-systemsicherung-einrichten"}).exit_code, 2);
}

}  // namespace
