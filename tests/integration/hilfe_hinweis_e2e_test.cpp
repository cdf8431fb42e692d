// End-to-end run of the sharing notice in the real window program under
// Xvfb with openbox: the red bar's window features as the window manager
// sees them (xprop, xwininfo), its text and buttons reaching their commands,
// the emergency-off shortcut pressed on the display, and the attention
// request on the main window.
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

const std::string BALKEN = "Korvane Hilfe – Bildschirm wird geteilt";

std::string ausgabe(const std::string& programm, const std::vector<std::string>& args) {
  auto r = platform::prozess_ausfuehren(programm, args);
  return r ? r->ausgabe : "";
}

// The visible notice windows.
std::vector<std::string> balken() {
  std::vector<std::string> ids;
  std::istringstream in(xdotool({"search", "--onlyvisible", "--name", BALKEN}));
  for (std::string z; std::getline(in, z);)
    if (!z.empty()) ids.push_back(z);
  return ids;
}

bool warten(const std::function<bool()>& bedingung, std::chrono::seconds grenze = 20s) {
  for (auto ende = std::chrono::steady_clock::now() + grenze; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return bedingung();
}

// The WebDriver handle of the window whose page shows the notice.
std::string balken_griff(Treiber& t, const std::string& haupt) {
  for (const auto& g : t.fenster_griffe()) {
    if (g == haupt || !t.fenster_wechseln(g)) continue;
    auto r = t.skript(seite("return location.hash;"));
    if (wert(r).is_string() && wert(r).get<std::string>().starts_with("#hilfe-hinweis=")) return g;
  }
  t.fenster_wechseln(haupt);
  return "";
}

class HilfeHinweis : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    for (const char* p : {"xdotool", "xprop", "xwininfo"})
      if (!platform::programm_suchen(p)) GTEST_FAIL() << fehlt_hinweis(p, p[0] == 'x' && p[1] == 'd' ? "xdotool" : "x11-utils");
  }
};

TEST_F(HilfeHinweis, TheRedBarStaysAboveWithoutFocusReachesItsCommandsAndTheShortcutEndsEverything) {
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(120s));
  const std::string haupt = t.fenster_griff();
  const std::string lang = std::string(60, 'a') + " " + std::string(69, 'b');  // 130 characters
  auto los = t.skript(seite(
      "localStorage.setItem('kv-sprache', 'de'); await b.invoke('sprache_setzen', {sprache: 'de'});"
      "window.__notaus = 0; window.__entzogen = 0;"
      "await b.listen('hilfe-not-aus', () => { window.__notaus++; });"
      "await b.listen('hilfe-steuerung-entzogen', () => { window.__entzogen++; });"
      "await b.invoke('hilfe_steuerung', {bereich: {x: 0, y: 0, breite: 1280, hoehe: 800}});"
      "await b.invoke('hilfe_hinweis', {text: 'erste'});"
      "await b.invoke('hilfe_hinweis', {text: " + json(lang).dump() + ", steuerung: true});"
      "return true;"));
  ASSERT_EQ(wert(los), true) << los.dump();

  // One bar after two calls, where the rule puts it, with its features.
  // The same single window on two looks a moment apart: right after its
  // calls the bar may still be mapped anew by the window manager.
  std::string id;
  ASSERT_TRUE(warten([&] {
    const auto erst = balken();
    if (erst.size() != 1) return false;
    std::this_thread::sleep_for(200ms);
    if (balken() != erst) return false;
    id = erst[0];
    return true;
  })) << balken().size();
  ASSERT_TRUE(warten([&] { return ausgabe("xwininfo", {"-id", id}).find("Absolute upper-left Y:  6\n") != std::string::npos; }))
      << ausgabe("xwininfo", {"-id", id});
  const std::string info = ausgabe("xwininfo", {"-id", id});
  EXPECT_NE(info.find("Absolute upper-left X:  400\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 480\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 50\n"), std::string::npos) << info;
  // Openbox puts a sticky window on every desktop (below) instead of listing the state.
  for (const char* zustand : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_TRUE(warten([&] { return ausgabe("xprop", {"-id", id, "_NET_WM_STATE"}).find(zustand) != std::string::npos; }))
        << zustand << "\n" << ausgabe("xprop", {"-id", id});
  const std::string props = ausgabe("xprop", {"-id", id});
  // Only moving and closing are asked for (openbox ignores the minimise bit and keeps offering it).
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x0"), std::string::npos) << props;
  EXPECT_EQ(props.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << props;
  EXPECT_EQ(props.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
  EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
  // The frame: openbox draws none (the window is its own outer frame).
  EXPECT_NE(props.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos) << props;
  const std::string fokus = xdotool({"getwindowfocus"});
  EXPECT_NE(fokus, id + "\n") << "the bar took the focus";
  EXPECT_EQ(xdotool({"getwindowname", fokus.substr(0, fokus.find('\n'))}), "Korvane Download\n");

  // The page of the bar: text (120 characters), shortcut, both buttons.
  const std::string griff = balken_griff(t, haupt);
  ASSERT_FALSE(griff.empty());
  auto seite_balken = t.skript(seite(
      "const q = (s) => document.querySelector(s);" +
      warten_auf("q('.hinweisleiste')") +
      "return [q('.hinweistext').textContent, q('.taste').textContent,"
      " [...document.querySelectorAll('.hinweisleiste button')].map((k) => k.textContent),"
      " getComputedStyle(q('.hinweisleiste')).backgroundColor];"));
  EXPECT_EQ(wert(seite_balken), json::array({lang.substr(0, 120), "Strg+Umschalt+F12", {"Steuerung entziehen", "Beenden"},
                                             "rgb(179, 38, 30)"}))
      << seite_balken.dump();
  // The screen with the red bar above the main window, for the build folder.
  t.skript(seite("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"));
  const fs::path fotos = fs::path(KV_BINARY_DIR) / "screenshots";
  fs::create_directories(fotos);
  const fs::path schirm = fotos / "hilfe_hinweis.png";
  EXPECT_TRUE(warten([&] {
    platform::prozess_ausfuehren("import", {"-window", "root", schirm.string()});
    auto r = platform::prozess_ausfuehren("convert", {schirm.string(), "-crop", "1x1+402+8", "-depth", "8", "rgb:-"});
    return r && r->ausgabe == std::string("\xB3\x26\x1E", 3);
  })) << "the bar is not red on the screen";
  auto entziehen = t.skript(seite("document.querySelector('.entziehen').click(); return true;"));
  ASSERT_EQ(wert(entziehen), true);
  ASSERT_TRUE(t.fenster_wechseln(haupt));
  auto entzogen = t.skript(seite(warten_auf("window.__entzogen === 1") +
                                 "try { await b.invoke('hilfe_eingabe', {eingaben: []}); return 'erlaubt'; }"
                                 " catch (e) { return e.message || e; }"));
  EXPECT_EQ(wert(entzogen), "Steuerung ist nicht erlaubt.") << entzogen.dump();

  // "Beenden" is the emergency off: main hears of it, the bar goes.
  ASSERT_TRUE(t.fenster_wechseln(balken_griff(t, haupt)));
  t.skript(seite("setTimeout(() => document.querySelector('.beenden').click(), 50); return true;"));
  ASSERT_TRUE(t.fenster_wechseln(haupt));
  auto beendet = t.skript(seite(warten_auf("window.__notaus === 1") + "return window.__notaus;"));
  EXPECT_EQ(wert(beendet), 1) << beendet.dump();
  EXPECT_TRUE(warten([] { return balken().empty(); }));

  // A default text, then the shortcut pressed on the display: control ends,
  // main hears of it, the bar goes and the combination is free again.
  auto wieder = t.skript(seite(
      "await b.invoke('hilfe_steuerung', {bereich: {x: 0, y: 0, breite: 10, hoehe: 10}});"
      "await b.invoke('hilfe_hinweis', {text: ''}); return true;"));
  ASSERT_EQ(wert(wieder), true) << wieder.dump();
  ASSERT_TRUE(warten([] { return balken().size() == 1; }));
  ASSERT_TRUE(t.fenster_wechseln(balken_griff(t, haupt)));
  auto standard = t.skript(seite(warten_auf("document.querySelector('.hinweistext')") +
                                 "return [document.querySelector('.hinweistext').textContent,"
                                 " document.querySelectorAll('.hinweisleiste button').length];"));
  EXPECT_EQ(wert(standard), json::array({"🔴 Dein Bildschirm wird geteilt", 1})) << standard.dump();
  ASSERT_TRUE(t.fenster_wechseln(haupt));
  json gedrueckt;
  for (int i = 0; i < 20; ++i) {
    xdotool({"key", "--clearmodifiers", "ctrl+shift+F12"});
    gedrueckt = t.skript(seite("await new Promise((r) => setTimeout(r, 300)); return window.__notaus;"));
    if (wert(gedrueckt) == 2) break;
  }
  EXPECT_EQ(wert(gedrueckt), 2) << gedrueckt.dump();
  EXPECT_TRUE(warten([] { return balken().empty(); }));
  auto ende = t.skript(seite("try { await b.invoke('hilfe_eingabe', {eingaben: []}); return 'erlaubt'; }"
                             " catch (e) { return e.message || e; }"));
  EXPECT_EQ(wert(ende), "Steuerung ist nicht erlaubt.");
  xdotool({"key", "--clearmodifiers", "ctrl+shift+F12"});
  auto frei = t.skript(seite("await new Promise((r) => setTimeout(r, 500)); return window.__notaus;"));
  EXPECT_EQ(wert(frei), 2) << "the shortcut was released";

  // Attention: the minimised main window comes back, marked as demanding
  // attention, without taking the focus.
  const std::string main_id = fokus.substr(0, fokus.find('\n'));
  xdotool({"windowminimize", "--sync", main_id});
  auto achtung = t.skript(seite("await b.invoke('hilfe_aufmerksamkeit'); return true;"));
  ASSERT_EQ(wert(achtung), true) << achtung.dump();
  EXPECT_TRUE(warten([&] { return ausgabe("xwininfo", {"-id", main_id}).find("IsViewable") != std::string::npos; }));
  EXPECT_TRUE(warten([&] {
    return ausgabe("xprop", {"-id", main_id, "_NET_WM_STATE"}).find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
  })) << ausgabe("xprop", {"-id", main_id, "_NET_WM_STATE"});
  EXPECT_NE(xdotool({"getwindowfocus"}), main_id + "\n") << "the main window took the focus";
}

}  // namespace
