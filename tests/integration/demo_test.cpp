// scripts/demo.sh: the fake service with the demo account, the program
// pointed at it (here the headless shell in its place), and nothing left
// behind when the program ends.
#include "dienst_hilfen.hpp"

namespace {

using kvtest::Json;

TEST(Demo, TheHeadlessShellSignsInToTheDemoServiceAndNothingIsLeftBehind) {
  kv::testing::TempOrdner ordner;
  const auto tmp = ordner.pfad() / "tmp";
  std::filesystem::create_directories(tmp);
  kvtest::Kind demo({std::string(KV_SOURCE_DIR) + "/scripts/demo.sh", "--ohne-bau", (ordner.pfad() / "daten").string()},
                    {{"KORVANE_DEMO_PROGRAMM", KV_HEADLESS_BIN}, {"KORVANE_DEMO_DIENST", KV_FAKE_BIN}, {"TMPDIR", tmp.string()}}, true);
  std::string nutzer, kennwort;
  for (std::string z; kennwort.empty() && !(z = demo.zeile_lesen()).empty();) {
    if (z.starts_with("  User:")) nutzer = z.substr(z.find_last_of(' ') + 1);
    if (z.starts_with("  Password:")) kennwort = z.substr(z.find_last_of(' ') + 1);
  }
  ASSERT_EQ(nutzer, "demo");
  ASSERT_GE(kennwort.size(), 8u);
  auto rufen = [&](const std::string& befehl, Json args) {
    demo.zeile(Json{{"cmd", befehl}, {"args", std::move(args)}}.dump());
    for (;;) {
      auto z = demo.zeile_lesen();
      if (z.empty()) return Json{{"ende", true}};
      if (!z.starts_with('{')) continue;  // the demo's own lines
      auto j = Json::parse(z);
      if (!j.contains("event")) return j;
    }
  };
  EXPECT_EQ(rufen("login", {{"username", nutzer}, {"password", kennwort}, {"remember", false}}), kvtest::OK_NULL);
  EXPECT_EQ(rufen("is_moderator", Json::object()), Json({{"ok", true}}));
  auto archiv = rufen("list_dir", {{"path", "/"}})["ok"];
  std::vector<std::string> namen;
  for (const auto& e : archiv) namen.push_back(e["name"]);
  for (const char* n : {"Filme", "Musik", "Bilder", "Dokumente", "Hoerbuecher", "Gross", "Upload"})
    EXPECT_NE(std::find(namen.begin(), namen.end(), n), namen.end()) << n;
  EXPECT_EQ(rufen("list_dir", {{"path", "/Hoerbuecher/Beispiel-Hoerbuch"}})["ok"].size(), 6u);
  auto notiz = rufen("dokument_laden", {{"bereich", "perso"}, {"path", "/Persoenlich/Notizen.txt"}});
  EXPECT_EQ(notiz["ok"]["bytes_b64"].get<std::string>().substr(0, 8), "R3L832Ug");  // "Grüße" in Windows-1252

  demo.eingabe_schliessen();
  while (!demo.zeile_lesen().empty()) {
  }
  EXPECT_EQ(demo.warten(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the demo left files in its temporary folder";
}

}  // namespace
