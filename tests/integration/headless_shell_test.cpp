// The headless command shell: one JSON call per line in, answers in call order.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"
#include "util/datei.hpp"

namespace {

// Runs the shell once from start to exit on the data directory `daten`, with all of `eingabe` as
// its standard input, and returns the answers in the order they were printed. Each call is a new
// process, so whatever a second call still knows was read from disk.
std::vector<nlohmann::json> ausfuehren(const std::filesystem::path& daten, const std::string& eingabe) {
  kv::platform::ProzessOptionen o;
  o.eingabe = eingabe;
  // Nothing leaves the machine: the service address is a closed loopback port.
  o.umgebung = {{"HOME", daten.string()}, {"KORVANE_DIENST_BASIS", "https://127.0.0.1:9"}};
  auto r = kv::platform::prozess_ausfuehren(KV_HEADLESS_BIN, {daten.string()}, o);
  EXPECT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->fehler_ausgabe;
  std::vector<nlohmann::json> zeilen;
  std::istringstream in(r->ausgabe);
  std::string z;
  // Only the answers; events (such as the queue's first save) are other lines.
  while (std::getline(in, z)) {
    // A line that is not JSON makes parse throw and fails the test, so stray output cannot slip
    // through.
    auto j = nlohmann::json::parse(z);
    if (!j.contains("event")) zeilen.push_back(std::move(j));
  }
  return zeilen;
}

TEST(HeadlessShell, AnswersInCallOrderWithFrameworkTextsAndErrorObjects) {
  kv::testing::TempOrdner daten;
  auto zeilen = ausfuehren(daten.pfad(),
                           R"({"cmd":"update_check"})"
                           "\n"
                           R"({"cmd":"get_settings"})"
                           "\n"
                           "kein json\n"
                           R"({"cmd":"get_settings","window":"chat"})"
                           "\n"
                           R"({"cmd":"save_settings","args":{"settings":{"parallel":3}}})"
                           "\n"
                           R"({"cmd":"get_settings","local":false})"
                           "\n"
                           R"({"cmd":"bild_zwischenablage","body_b64":"AQID"})"
                           "\n");
  // Seven lines in, seven answers out: the broken line is answered too and does not end the run.
  // The check is fatal because the indices below rely on it.
  ASSERT_EQ(zeilen.size(), 7u);
  // Errors of a command are objects with a code; the refusals and the unreadable line further down
  // are plain strings.
  EXPECT_EQ(zeilen[0]["err"]["code"], "other");
  // The value before saving; the same query after save_settings gives 3, so the calls take effect
  // one after the other.
  EXPECT_EQ(zeilen[1]["ok"]["parallel"], 2);
  EXPECT_TRUE(zeilen[2]["err"].get<std::string>().starts_with("invalid call line"));
  EXPECT_EQ(zeilen[3]["err"], "Command get_settings not allowed by ACL");
  EXPECT_EQ(zeilen[4]["ok"]["parallel"], 3);
  // A call marked as not local is refused with the same text as one from the chat window.
  EXPECT_EQ(zeilen[5]["err"], "Command get_settings not allowed by ACL");
  EXPECT_EQ(zeilen[6]["err"]["code"], "other");

  // The saved settings are there at the next start.
  auto wieder = ausfuehren(daten.pfad(), R"({"cmd":"get_settings"})" "\n");
  ASSERT_EQ(wieder.size(), 1u);
  EXPECT_EQ(wieder[0]["ok"]["parallel"], 3);
}

TEST(HeadlessShell, CorruptStateFilesAreKeptBesideAtStart) {
  kv::testing::TempOrdner daten;
  // The shell has not run here yet, so the subfolder has to be made before the queue file can be
  // written.
  std::filesystem::create_directories(daten.pfad() / "downloads");
  ASSERT_TRUE(kv::datei::atomar_schreiben(daten.pfad() / "settings.json", "{nicht json"));
  ASSERT_TRUE(kv::datei::atomar_schreiben(daten.pfad() / "downloads/warteschlange.json", "[{\"id\":1},"));
  auto zeilen = ausfuehren(daten.pfad(), R"({"cmd":"get_settings"})" "\n");
  ASSERT_EQ(zeilen.size(), 1u);
  // The broken file contributes nothing, and the settings are answered nonetheless.
  EXPECT_EQ(zeilen[0]["ok"]["targetMode"], "downloads");
  // Finds the file set aside by the prefix of its name, as the part after "defekt-" is not fixed.
  // Without a match it returns an empty string, which fails the comparisons below because both
  // expected contents are non-empty.
  auto beiseite = [](const std::filesystem::path& ordner, const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator(ordner))
      if (e.path().filename().string().starts_with(name + ".defekt-")) return *kv::datei::lesen(e.path());
    return std::string();
  };
  EXPECT_EQ(beiseite(daten.pfad(), "settings.json"), "{nicht json");
  EXPECT_EQ(beiseite(daten.pfad() / "downloads", "warteschlange.json"), "[{\"id\":1},");
}

}  // namespace
