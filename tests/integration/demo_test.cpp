// scripts/demo.sh: the fake service with the demo account, the program
// pointed at it (here the headless shell in its place), and nothing left
// behind when the program ends.
#include "dienst_hilfen.hpp"
#include "programm_lauf.hpp"

namespace {

using kvtest::Json;

TEST(Demo, TheHeadlessShellSignsInToTheDemoServiceAndNothingIsLeftBehind) {
  kv::testing::TempOrdner ordner;
  // Serves as TMPDIR for the script, so that whatever it leaves there can be found at the end.
  const auto tmp = ordner.pfad() / "tmp";
  std::filesystem::create_directories(tmp);
  kvtest::Kind demo({std::string(KV_SOURCE_DIR) + "/scripts/demo.sh", "--ohne-bau", (ordner.pfad() / "daten").string()},
                    {{"KORVANE_DEMO_PROGRAMM", KV_HEADLESS_BIN}, {"KORVANE_DEMO_DIENST", KV_FAKE_BIN}, {"TMPDIR", tmp.string()}}, true);
  std::string nutzer, kennwort, basis;
  // Reads until the password has been seen, so the address and the user must be printed before it.
  // An empty line from zeile_lesen also ends the loop, and the checks below then fail.
  for (std::string z; kennwort.empty() && !(z = demo.zeile_lesen()).empty();) {
    // The label is 14 characters long; the address runs from there to the next space.
    if (z.starts_with("Demo service: ")) basis = z.substr(14, z.find(' ', 14) - 14);
    if (z.starts_with("  User:")) nutzer = z.substr(z.find_last_of(' ') + 1);
    if (z.starts_with("  Password:")) kennwort = z.substr(z.find_last_of(' ') + 1);
  }
  ASSERT_EQ(nutzer, "demo");
  ASSERT_GE(kennwort.size(), 8u);
  // Sends one command as a line of JSON and reads on to its answer, skipping the script's own
  // lines and events. Commands are sent one at a time, so the next answer belongs to this one. If
  // the output ends, {"ende": true} is returned instead of waiting for ever.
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
  // Eight base64 characters stand for six bytes, the word and the space after it at one byte per
  // character; in UTF-8 the same text would take eight.
  EXPECT_EQ(notiz["ok"]["bytes_b64"].get<std::string>().substr(0, 8), "R3L832Ug");  // "Grüße" in Windows-1252
  // Pictures one can see: 640 × 400 pixels.
  const Json bilder = rufen("list_dir", {{"path", "/Bilder"}})["ok"];
  ASSERT_EQ(bilder.size(), 2u) << bilder;
  // 640 × 400 pixels at three bytes each are 768,000 bytes, so the bound lets a full picture
  // through and stops a tiny one.
  for (const auto& e : bilder) EXPECT_GT(e["size"].get<std::uint64_t>(), 700'000u) << e;

  // Every right the service grants, so every section shows.
  EXPECT_EQ(rufen("konto", {{"method", "GET"}, {"path", "konto/ich"}, {"body", nullptr}})["ok"]["admin"], true);
  for (const char* recht : {"konto/mail", "konto/integrationen", "konto/hilfe", "konto/ssh", "konto/software"})
    EXPECT_EQ(rufen("konto", {{"method", "GET"}, {"path", recht}, {"body", nullptr}}), Json({{"ok", {{"erlaubt", true}}}}))
        << recht;
  EXPECT_EQ(rufen("konto", {{"method", "GET"}, {"path", "konto/backup"}, {"body", nullptr}}),
            Json({{"ok", {{"erlaubt", true}, {"zwei_faktor_noetig", true}}}}));

  // The WebDAV face the network drive mounts, with the demo account's sign-in.
  ASSERT_TRUE(basis.starts_with("https://127.0.0.1:")) << basis;
  // The body is thrown away and only the status is printed; 207 is WebDAV's answer to a successful
  // PROPFIND.
  auto dav = kv::testing::run({"curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", "-u", nutzer + ":" + kennwort, "-X",
                               "PROPFIND", "-H", "Depth: 1", basis + "/dav/Persoenlich/"},
                              "", ordner.pfad());
  EXPECT_EQ(dav.out, "207") << dav.err;

  // The end of its input tells the shell to finish. The remaining output is read to the end before
  // waiting, so the script cannot hang on a full pipe.
  demo.eingabe_schliessen();
  while (!demo.zeile_lesen().empty()) {
  }
  EXPECT_EQ(demo.warten(), 0);
  // Checked only after the script has ended, since it cleans up on its way out.
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the demo left files in its temporary folder";
}

}  // namespace

namespace {

TEST(Demo, TheFakeServicePrintsItsUsageAndMakesNoFolderForAnOption) {
  kv::testing::TempOrdner ordner;
  const std::string hier = ordner.pfad().string();  // the folder the fake runs in
  for (const char* option : {"--help", "-h"}) {
    // Started inside the empty folder, so an option mistaken for a folder name would leave a
    // folder that the checks below find.
    auto r = kv::testing::run({"env", "-C", hier, KV_FAKE_BIN, option}, "", ordner.pfad());
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_TRUE(r.out.starts_with("usage: korvane-fake-dienst <folder>")) << r.out;
  }
  // "--demo" with its value but without a folder is a usage error, reported as status 2.
  auto falsch = kv::testing::run({"env", "-C", hier, KV_FAKE_BIN, "--demo", "a:b"}, "", ordner.pfad());
  EXPECT_EQ(falsch.status, 2);
  EXPECT_FALSE(std::filesystem::exists(ordner.pfad() / "--demo"));
  EXPECT_FALSE(std::filesystem::exists(ordner.pfad() / "--help"));
}

}  // namespace
