/*
 * Runs the office window against the headless app, which records windows and scripts instead of
 * showing anything. The tests cover the first opening, the switch to another document, the quoting
 * of the script, and which windows accept scripts at all.
 */
#include "dokumente/fenster.hpp"

#include <gtest/gtest.h>

#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::dokumente {
namespace {

nlohmann::ordered_json zustand(const std::string& datei) {
  nlohmann::ordered_json z;
  z["bereich"] = "perso";
  z["datei"] = datei;
  z["neu"] = false;
  z["ordner"] = "/Persoenlich";
  return z;
}

TEST(DokumentFenster, OpenWindowSwitchesDocumentThroughAScript) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  ASSERT_TRUE(dokument_fenster_oeffnen(app, zustand("a.pdf")));
  ASSERT_TRUE(app.fenster("office"));
  EXPECT_EQ(app.fenster("office")->url, "index.html#office=" + buero_zustand_kodieren(zustand("a.pdf")));
  // The first document travels in the URL, so no script may have run yet.
  EXPECT_TRUE(app.skripte().empty());

  // Hidden first, so that the visibility check at the end proves the second call shows the window
  // again.
  app.fenster_verstecken("office");
  ASSERT_TRUE(dokument_fenster_oeffnen(app, zustand("b.pdf")));
  const auto skripte = app.skripte();
  ASSERT_EQ(skripte.size(), 1u);
  EXPECT_EQ(skripte[0].first, "office");
  EXPECT_EQ(skripte[0].second,
            "window.location.hash = \"#office=" + buero_zustand_kodieren(zustand("b.pdf")) + "\";");
  EXPECT_TRUE(app.fenster("office")->sichtbar);
}

TEST(DokumentFenster, SwitchScriptCarriesTheFragmentAsJson) {
  // Holds a quote, a backslash, a line break and U+2028, which would end or break a string literal
  // if copied in unescaped.
  const std::string fragment = "#x\";alert(1);//</script>\\\n\u2028";
  const std::string skript = buero_wechsel_skript(fragment);
  const std::string vorne = "window.location.hash = ";
  ASSERT_TRUE(skript.starts_with(vorne));
  ASSERT_TRUE(skript.ends_with(";"));
  // Cuts off the assignment in front and the one semicolon behind, leaving the bare literal to be
  // parsed back.
  const auto literal = skript.substr(vorne.size(), skript.size() - vorne.size() - 1);
  EXPECT_EQ(nlohmann::json::parse(literal), fragment);
}

TEST(DokumentFenster, ScriptsRunOnlyInOpenWindowsWithOwnPage) {
  testing::TempOrdner ordner;
  framework::HeadlessApp app(ordner.pfad());
  // No window has this label yet, so the script is dropped.
  app.skript_ausfuehren("office", "1;");
  framework::FensterKonfig fremd;
  fremd.label = "fremd";
  fremd.url = "https://example.org/";
  fremd.lokal = false;
  ASSERT_TRUE(app.fenster_oeffnen(fremd));
  app.skript_ausfuehren("fremd", "2;");
  EXPECT_TRUE(app.skripte().empty());
}

}  // namespace
}  // namespace kv::dokumente
