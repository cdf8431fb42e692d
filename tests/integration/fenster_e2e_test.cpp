// End-to-end tests of the real window program: a private X display with a
// window manager, the program driven through WebKitWebDriver, its page calling
// commands, receiving events and being photographed.
#include <fstream>

#include "fenster_e2e_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

TEST_F(Fenster, PageCallsCommandsReceivesEventsAndKeepsItsLocalStorage) {
  {
    Treiber t(daten_.pfad());
    ASSERT_TRUE(t.offen()) << t.fehler();

    // A command through the bridge, answered by the back end.
    auto einstellungen = t.skript(seite("return await b.invoke('get_settings');"));
    ASSERT_TRUE(einstellungen.is_object() && einstellungen.contains("ok")) << einstellungen.dump();
    EXPECT_EQ(wert(einstellungen)["parallel"], 2);

    // An event the page emits travels through the back end to every window.
    auto ereignis = t.skript(seite(
        "return await new Promise(async (fertig) => {"
        "  await b.listen('e2e-ping', (e) => fertig(e.payload));"
        "  await b.emit('e2e-ping', {zahl: 7});"
        "});"));
    EXPECT_EQ(wert(ereignis), json({{"zahl", 7}})) << ereignis.dump();

    // Framework texts and command error objects arrive as the page expects.
    auto fehler = t.skript(seite(
        "const r = [];"
        "for (const f of [() => b.invoke('gibt_es_nicht'), () => b.invoke('sprache_setzen'),"
        "                 () => b.invoke('link_oeffnen', {url: 'ftp://x'}),"
        "                 () => b.invoke('bild_zwischenablage', new Uint8Array([1, 2, 3])),"
        "                 () => b.invoke('gibt_es_nicht', new Uint8Array([1])),"
        "                 () => window.webkit.messageHandlers.kv.postMessage('kaputt'),"
        "                 () => window.webkit.messageHandlers.kv.postMessage(JSON.stringify({args: {}})),"
        "                 () => fetch('/__kv/ergebnis/erfunden').then((a) => a.status)])"
        "  r.push(await f().then((w) => w === undefined ? 'ok' : w, (e) => e));"
        "return r;"));
    ASSERT_TRUE(fehler.contains("ok")) << fehler.dump();
    EXPECT_EQ(wert(fehler)[0], "Command gibt_es_nicht not allowed by ACL");
    EXPECT_EQ(wert(fehler)[1],
              "invalid args `sprache` for command `sprache_setzen`: command sprache_setzen missing required key sprache");
    EXPECT_EQ(wert(fehler)[2]["code"], "other");
    EXPECT_EQ(wert(fehler)[3]["code"], "other");  // raw body reached the dispatcher
    EXPECT_EQ(wert(fehler)[4], "Command gibt_es_nicht not allowed by ACL");
    // Malformed bridge messages get the framework's refusal; unknown results are not there.
    EXPECT_EQ(wert(fehler)[5], R"({"ok":false,"wert":"invalid bridge message"})");
    EXPECT_EQ(wert(fehler)[6], R"({"ok":false,"wert":"invalid bridge message"})");
    EXPECT_EQ(wert(fehler)[7], 404);

    // The main window as configured: 380 x 460, not resizable, shown by the setup.
    auto fenster = t.skript(seite(
        "return [await b.fenster.innerSize(), await b.fenster.isVisible(), await b.invoke('window|is_resizable')];"));
    EXPECT_EQ(wert(fenster)[0], json({{"width", 380}, {"height", 460}})) << fenster.dump();
    EXPECT_EQ(wert(fenster)[1], true);
    EXPECT_EQ(wert(fenster)[2], false);

    // The security policy refuses inline scripts.
    auto inline_skript = t.skript(seite(
        "const s = document.createElement('script'); s.textContent = 'window.__kvInline = 1';"
        "document.body.appendChild(s); return window.__kvInline === 1;"));
    EXPECT_EQ(wert(inline_skript), false);

    // Malformed arguments to the framework's operations are refused before
    // anything happens (no dialog opens, the window keeps its size), and the
    // program goes on answering.
    auto falsch = t.skript(seite(
        "const faelle = ["
        "  ['dialog|open', {multiple: 'ja'}], ['dialog|open', {directory: 1}], ['dialog|open', {title: ['x']}],"
        "  ['dialog|open', {filters: [{name: 'Text', extensions: [1]}]}], ['dialog|save', {defaultPath: {}}],"
        "  ['window|set_size', {width: 1e308, height: 100}], ['window|set_size', {width: 'gross', height: 1}],"
        "  ['window|set_min_size', {width: -5, height: 1}], ['window|set_position', {x: [1], y: 2}],"
        "  ['window|set_resizable', {value: 'ja'}], ['window|set_maximizable', {}],"
        "  ['store|get', {key: 5}], ['store|set', {value: 1}], ['event|emit', {event: 5}],"
        "  ['event|emit_to', {event: 'x', target: 7}], ['opener|open_url', {url: {}}],"
        "  ['notification|notify', {title: ['x']}]];"
        "const r = [];"
        "for (const [op, args] of faelle) r.push(await b.invoke(op, args).then((w) => ({angenommen: w ?? null}), (e) => e));"
        "r.push(await b.invoke('app|version') !== undefined, await b.fenster.innerSize());"
        "return r;"));
    ASSERT_TRUE(falsch.contains("ok")) << falsch.dump();
    const json verweigert = {
        "invalid args `multiple` for command `open`", "invalid args `directory` for command `open`",
        "invalid args `title` for command `open`", "invalid args `filters` for command `open`",
        "invalid args `defaultPath` for command `save`", "invalid args `width` for command `set_size`",
        "invalid args `width` for command `set_size`", "invalid args `width` for command `set_min_size`",
        "invalid args `x` for command `set_position`", "invalid args `value` for command `set_resizable`",
        "invalid args `value` for command `set_maximizable`", "invalid args `key` for command `get`",
        "invalid args `key` for command `set`", "invalid args `event` for command `emit`",
        "invalid args `target` for command `emit_to`", "invalid args `url` for command `open_url`",
        "invalid args `title` for command `notify`", true, {{"width", 380}, {"height", 460}}};
    EXPECT_EQ(wert(falsch), verweigert) << falsch.dump();

    auto lokal = t.skript(seite("localStorage.setItem('kv-e2e', 'bleibt'); return true;"));
    EXPECT_EQ(wert(lokal), true);

    // A photograph of the window.
    const std::string foto = t.bildschirmfoto();
    ASSERT_GT(foto.size(), 100u);
    EXPECT_TRUE(foto.starts_with("iVBORw0KGgo")) << "not a PNG";
    std::ofstream(fs::path(KV_BINARY_DIR) / "fenster_e2e.png.b64") << foto;
  }
  // Local storage lives in the data folder and is there at the next start.
  for (int i = 0; i < 3000 && instanz_laeuft(daten_.pfad() / "data" / "ch.korvane.download"); ++i)
    std::this_thread::sleep_for(20ms);
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  auto wieder = t.skript(seite("return localStorage.getItem('kv-e2e');"));
  EXPECT_EQ(wert(wieder), "bleibt") << wieder.dump();
}

TEST_F(Fenster, DesktopNotificationReachesTheNotificationServer) {
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  auto r = t.skript(seite("return await b.invoke('benachrichtigung_zeigen', {titel: 'Test', text: 'Hallo'});"));
  EXPECT_TRUE(r.contains("ok")) << r.dump();
}

// The command name of a process ("WebKitWebProces" for a web process).
std::string prozessname(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The web processes below the program.
std::vector<pid_t> webprozesse(pid_t programm) {
  std::vector<pid_t> web;
  for (pid_t p : nachfahren(programm))
    if (prozessname(p).starts_with("WebKitWebProc")) web.push_back(p);
  return web;
}

// Without the driver, which ends its session with the page's process: the
// window gets a new web process for its page, and the program runs on.
TEST_F(Fenster, AWindowWhoseWebProcessDiesLoadsItsPageAgain) {
  // Its error output tells when the page has called its first command: a web
  // process ended while it still starts up takes the engine's launcher down.
  const fs::path ausgabe = daten_.pfad() / "stderr.txt";
  Kind programm({"sh", "-c", "exec \"$0\" 2>\"$1\"", KV_PROGRAM_BIN, ausgabe.string()},
                {"HOME=" + daten_.pfad().string(), "XDG_DATA_HOME=" + (daten_.pfad() / "data").string(),
                 "KORVANE_ZEITMESSUNG=1"});
  auto ausgabe_lesen = [&] { return kv::datei::lesen(ausgabe).value_or(""); };
  for (int i = 0; i < 600 && ausgabe_lesen().find("kv-zeit erster-befehl-ms") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  const std::vector<pid_t> vorher = webprozesse(programm.pid());
  ASSERT_FALSE(vorher.empty()) << ausgabe_lesen();
  for (pid_t p : vorher) ::kill(p, SIGKILL);

  std::vector<pid_t> nachher;
  for (int i = 0; i < 400 && nachher.empty(); ++i, std::this_thread::sleep_for(50ms))
    for (pid_t p : webprozesse(programm.pid()))
      if (std::ranges::find(vorher, p) == vorher.end()) nachher.push_back(p);
  EXPECT_FALSE(nachher.empty()) << "no new web process";
  EXPECT_FALSE(programm.fertig());
  EXPECT_NE(ausgabe_lesen().find("the web process of window `main` crashed"), std::string::npos) << ausgabe_lesen();
}

// xdotool: ids of visible windows with this title.
std::string sichtbare_fenster(const std::string& titel) {
  auto r = platform::prozess_ausfuehren("xdotool", {"search", "--onlyvisible", "--name", titel});
  return r ? r->ausgabe : "";
}

TEST_F(Fenster, StartIntoTheTrayAndASecondStartBringsTheWindowUp) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  const fs::path daten = daten_.pfad() / "data" / "ch.korvane.download";
  fs::create_directories(daten);
  ASSERT_TRUE(kv::datei::atomar_schreiben(daten / "settings.json", R"({"sync":{"enabled":true}})"));
  const std::vector<std::string> umgebung = {"HOME=" + daten_.pfad().string(),
                                             "XDG_DATA_HOME=" + (daten_.pfad() / "data").string()};
  Kind erste({KV_PROGRAM_BIN, "--minimized"}, umgebung);
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(erste.fertig());
  EXPECT_EQ(sichtbare_fenster("Korvane Download"), "");

  // The second start comes from a folder whose name is not UTF-8 and brings
  // such an argument (Linux paths are bytes): it hands over all the same.
  const fs::path fremd = daten_.pfad() / "ordner-\xff\xfe";
  fs::create_directories(fremd);
  Kind zweite({KV_PROGRAM_BIN, "bild-\xe4.png"}, umgebung, -1, fremd);
  EXPECT_EQ(zweite.warten(20s), 0);
  std::string sichtbar;
  for (int i = 0; i < 100 && sichtbar.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    sichtbar = sichtbare_fenster("Korvane Download");
  }
  EXPECT_NE(sichtbar, "");

  // Closing it with folder sync on only hides it; the program stays.
  auto id = sichtbar.substr(0, sichtbar.find('\n'));
  platform::prozess_ausfuehren("xdotool", {"windowactivate", "--sync", id, "key", "--clearmodifiers", "alt+F4"});
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(erste.fertig());
}

TEST(FensterOhneAnzeige, EndsWith101WhenTheApplicationCannotBeBuilt) {
  kv::testing::TempOrdner daten;
  platform::ProzessOptionen o;
  o.umgebung = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", daten.pfad().string()},
                {"XDG_DATA_HOME", (daten.pfad() / "data").string()}};
  auto r = platform::prozess_ausfuehren(KV_PROGRAM_BIN, {}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 101) << r->fehler_ausgabe;
  EXPECT_NE(r->fehler_ausgabe.find("could not be built"), std::string::npos) << r->fehler_ausgabe;
}

}  // namespace
