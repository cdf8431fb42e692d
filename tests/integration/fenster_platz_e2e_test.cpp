// End-to-end run of the main window's placement: signed in against the fake
// service, the window moved by the window manager and maximized, the page's
// saved placement read from its local storage, and restored after a reload.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

const std::string HILFEN = EINGABE_HILFEN +
    "const schale = () => q('.schale nav.kopf[role=\"tablist\"]');"
    "const gespeichert = () => JSON.parse(localStorage.getItem('kv-fenster') || 'null');"
    "const lage = async () => [await b.fenster.outerPosition(), await b.fenster.innerSize(), await b.fenster.isMaximized()];";

std::string skript(const std::string& koerper) { return seite(HILFEN + koerper); }

// The id of the visible window with this title (xdotool), empty when none.
std::string sichtbares_fenster(const std::string& titel) {
  auto r = platform::prozess_ausfuehren("xdotool", {"search", "--onlyvisible", "--name", titel});
  if (!r) return "";
  return r->ausgabe.substr(0, r->ausgabe.find('\n'));
}

class FensterPlatz : public Fenster {};

TEST_F(FensterPlatz, MovedAndMaximizedWindowIsSavedAndRestoredOnAMonitor) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("berta", {"geheim-2", false, "", ""});
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));

  // The monitor of the display (Xvfb, 1280 x 800 at scale 1).
  auto monitore = t.skript(skript("return await b.fenster.availableMonitors();"));
  EXPECT_EQ(wert(monitore), json::parse(R"([{"x": 0, "y": 0, "breite": 1280, "hoehe": 800, "skala": 1}])"));

  // Signed in and kept signed in: the window gets 1100 x 720, centred.
  auto angemeldet = t.skript(skript(
      warten_auf("q('form.anmeldung #benutzer')") +
      "setzen(q('#benutzer'), 'berta'); setzen(q('#passwort'), 'geheim-2');"
      "q('form.anmeldung input[type=\"checkbox\"]').click();" +
      warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
      "q('form.anmeldung button[type=\"submit\"]').click();" +
      warten_auf("schale()") + warten_auf("(await b.fenster.innerSize()).width === 1100") +
      "return await lage();"));
  ASSERT_TRUE(angemeldet.contains("ok")) << angemeldet.dump();
  EXPECT_EQ(wert(angemeldet)[1], json({{"width", 1100}, {"height", 720}}));
  EXPECT_EQ(wert(angemeldet)[2], false);

  // A pure move by the window manager, after the first quiet seconds of the
  // session: the page hears of it and saves the new outer position.
  std::this_thread::sleep_for(2s);
  const std::string id = sichtbares_fenster("Korvane Download");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(platform::prozess_ausfuehren("xdotool", {"windowmove", "--sync", id, "60", "40"}));
  auto bewegt = t.skript(skript(
      "const vorher = (await lage())[0];" +
      warten_auf("gespeichert() && (await b.fenster.outerPosition()).x === gespeichert().x &&"
                 " gespeichert().x !== " + std::to_string(wert(angemeldet)[0].value("x", -1))) +
      "return [gespeichert(), await lage()];"));
  ASSERT_TRUE(bewegt.contains("ok")) << bewegt.dump();
  const json platz = wert(bewegt)[0];
  const json position = wert(bewegt)[1][0];
  EXPECT_EQ(platz, json({{"w", 1100}, {"h", 720}, {"x", position["x"]}, {"y", position["y"]}, {"max", false}}))
      << bewegt.dump();
  // Where the window manager put the frame for the asked place.
  EXPECT_NEAR(position["x"].get<int>(), 60, 10) << bewegt.dump();
  EXPECT_NEAR(position["y"].get<int>(), 40, 40) << bewegt.dump();

  // Maximized: the record keeps its place and is marked.
  auto maximiert = t.skript(skript(
      "await b.fenster.maximize();" + warten_auf("gespeichert().max === true") +
      "return [gespeichert(), await b.fenster.isMaximized()];"));
  ASSERT_TRUE(maximiert.contains("ok")) << maximiert.dump();
  EXPECT_EQ(wert(maximiert)[0], json({{"w", 1100}, {"h", 720}, {"x", position["x"]}, {"y", position["y"]}, {"max", true}}));
  EXPECT_EQ(wert(maximiert)[1], true);

  // After a reload the automatic sign-in restores a saved placement that lies on the monitor.
  auto neu = t.skript(skript(
      "localStorage.setItem('kv-fenster', JSON.stringify({w: 900, h: 600, x: 200, y: 120, max: false}));"
      "window.__kvVorher = true; setTimeout(() => location.reload(), 50); return true;"));
  ASSERT_EQ(wert(neu), true) << neu.dump();
  // Asked again while the old page is still there or goes away under the
  // script (WebDriver's own error, not the page's).
  json wieder;
  for (int i = 0; i < 100; ++i) {
    wieder = t.skript(skript(
        "if (window.__kvVorher) return 'vorher';" + warten_auf("schale()") +
        warten_auf("(await b.fenster.innerSize()).width === 900 && (await b.fenster.outerPosition()).x === 200") +
        "return await lage();"));
    if (wieder.contains("err") || (wieder.contains("ok") && wieder["ok"] != "vorher")) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(wieder.contains("ok")) << wieder.dump();
  EXPECT_EQ(wert(wieder), json::array({{{"x", 200}, {"y", 120}}, {{"width", 900}, {"height", 600}}, false}));
}

}  // namespace
