// The headless shell's lines for the web content of a window: they act once
// every earlier line is answered, and show the window as the calls left it.
#include <gtest/gtest.h>

#include "platform/prozess.hpp"
#include "testing/hilfen.hpp"

namespace {

TEST(HeadlessWebansichtShell, LinesSetNavigateCloseAndShowTheWindowInTheOrderOfTheInput) {
  kv::testing::TempOrdner daten;
  kv::platform::ProzessOptionen o;
  const std::string keks =
      R"({"name":"sid","value":"1","domain":".nc.localhost","path":"/apps","secure":true,"http_only":true,"expires":2000000000,"same_site":"lax"})";
  // The office window is one the shell can open; its rule refuses outside addresses.
  o.eingabe = R"({"cmd":"dokument_oeffnen","args":{"bereich":"perso","ordner":"a","datei":"b.docx","neu":false}})" "\n"
              R"({"webview":{"window":"office","cookies":[)" + keks + R"(,{"name":"b"}],"answer":null}})" "\n"
              R"({"navigate":{"window":"office","url":"https://fremd.example/"}})" "\n"
              R"({"navigate":{"window":"office","url":"kv://localhost/index.html#x","main_frame":true}})" "\n"
              R"({"window":"office"})" "\n"
              R"({"webview":{"window":"office","bogus":1}})" "\n"
              R"({"close":"office"})" "\n"
              R"({"window":"office"})" "\n"
              R"({"destroy":"office"})" "\n";
  o.umgebung = {{"HOME", daten.pfad().string()}, {"KORVANE_DIENST_BASIS", "https://127.0.0.1:9"}};
  auto r = kv::platform::prozess_ausfuehren(KV_HEADLESS_BIN, {daten.pfad().string()}, o);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->exit_code, 0) << r->fehler_ausgabe;
  std::vector<std::string> zeilen;
  std::istringstream in(r->ausgabe);
  // Answers and the opened address; no other event.
  for (std::string z; std::getline(in, z);)
    if (!z.starts_with(R"({"event":)") || z.starts_with(R"({"event":"url_geoeffnet")")) zeilen.push_back(z);
  const std::vector<std::string> erwartet = {
      R"({"ok":null})",
      R"({"ok":null})",
      R"({"event":"url_geoeffnet","payload":"https://fremd.example/"})",
      R"({"ok":false})",
      R"({"ok":true})",
      R"({"ok":{"address":"kv://localhost/index.html#x","title":"Korvane Dokumente","cookies":[)" + keks +
          R"(,{"name":"b","value":"","domain":"","path":"","secure":false,"http_only":false,"expires":null,"same_site":null}],)"
          R"("startscript":"","scripts":[],"cleared":0,"visible":true,"frameless":false,"above":false,"taskbar":true,)"
          R"("resizable":true,"size":[1100,780],"position":{"x":0,"y":0},"page_scripts":[],"focused":0}})",
      R"({"err":"webview: {window, address, cookies, answer, answer_delay_ms, cookie_error} is needed"})",
      R"({"ok":false})",
      R"({"ok":null})",
      R"({"ok":null})",
  };
  EXPECT_EQ(zeilen, erwartet) << r->ausgabe;
}

}  // namespace
