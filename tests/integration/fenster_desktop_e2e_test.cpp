// End-to-end tests of the real window program with the desktop around it: file
// dialogs answered with keystrokes, the X clipboard read and filled by xclip,
// the tray menu clicked by a StatusNotifier host on the session bus, and a
// large binary command result reaching the page as bytes.
#include <cstdint>
#include <functional>
#include <fstream>
#include <sstream>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

// The Debian interpreter, where python3-gi lives (not one from PATH).
constexpr const char* PYTHON = "/usr/bin/python3";

// A page script that waits (up to two minutes) until `ausdruck` is not
// undefined and gives its value.
std::string abwarten(const std::string& ausdruck, int ms = 120000) {
  return seite("const ende = Date.now() + " + std::to_string(ms) + ";"
               "while ((" + ausdruck + ") === undefined) {"
               "  if (Date.now() > ende) throw new Error('waited in vain for " + ausdruck + "');"
               "  await new Promise((r) => setTimeout(r, 50));"
               "}"
               "return " + ausdruck + ";");
}

std::string lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Desktop : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  }
};

TEST_F(Desktop, FileDialogsAnsweredOnTheDisplayHandTheirPathsToThePage) {
  const fs::path ordner = daten_.pfad() / "dateien";
  fs::create_directories(ordner);
  const fs::path vorhanden = ordner / "Bericht 1.txt";
  std::ofstream(vorhanden) << "da";
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));

  // Open: the location field takes a typed path, Return accepts it.
  auto los = t.skript(seite(
      "window.__kvWahl = undefined;"
      "b.dialog.open({title: 'E2E oeffnen'}).then((w) => window.__kvWahl = {w}, (e) => window.__kvWahl = {e});"
      "return true;"));
  ASSERT_EQ(wert(los), true) << los.dump();
  std::string id = fenster_id("E2E oeffnen");
  ASSERT_NE(id, "") << "the open dialog did not appear";
  // On a loaded machine keys can reach the chooser before its location field
  // takes them; while the dialog is still open, the path is typed again.
  nlohmann::json offen;
  for (int versuch = 0; versuch < 3 && id != ""; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "30",
                vorhanden.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    offen = t.skript(abwarten("window.__kvWahl", 30000));
    if (wert(offen).contains("w")) break;
    id = fenster_id("E2E oeffnen", 2s);
  }
  EXPECT_EQ(wert(offen), json({{"w", vorhanden.string()}})) << offen.dump();

  // Cancelled, the dialog answers null.
  t.skript(seite(
      "window.__kvWahl = undefined;"
      "b.dialog.open({title: 'E2E abbrechen'}).then((w) => window.__kvWahl = {w}, (e) => window.__kvWahl = {e});"
      "return true;"));
  id = fenster_id("E2E abbrechen");
  ASSERT_NE(id, "") << "the second open dialog did not appear";
  tasten(id, {"key", "Escape"});
  auto abbruch = t.skript(abwarten("window.__kvWahl"));
  EXPECT_EQ(wert(abbruch), json({{"w", nullptr}})) << abbruch.dump();

  // Several files: all of the folder chosen; cancelled, null as well.
  const fs::path zweite = ordner / "Bericht 2.txt";
  std::ofstream(zweite) << "auch";
  for (const std::string taste : {"Return", "Escape"}) {
    t.skript(seite(
        "window.__kvWahl = undefined;"
        "b.dialog.open({title: 'E2E mehrere', multiple: true, defaultPath: " + json(ordner.string()).dump() +
        "}).then((w) => window.__kvWahl = {w: Array.isArray(w) ? w.sort() : w}, (e) => window.__kvWahl = {e});"
        "return true;"));
    id = fenster_id("E2E mehrere");
    ASSERT_NE(id, "") << "the multiple-choice dialog did not appear";
    if (taste == "Return") tasten(id, {"sleep", "0.5", "key", "--clearmodifiers", "ctrl+a"});
    tasten(id, {"sleep", "0.5", "key", taste});
    auto mehrere = t.skript(abwarten("window.__kvWahl"));
    if (taste == "Return")
      EXPECT_EQ(wert(mehrere), json({{"w", {vorhanden.string(), zweite.string()}}})) << mehrere.dump();
    else
      EXPECT_EQ(wert(mehrere), json({{"w", nullptr}})) << mehrere.dump();
  }

  // Save: text_speichern refuses the path until the save dialog picked it.
  const fs::path ziel = ordner / "brief.txt";
  auto vorher = t.skript(seite(
      "return await b.invoke('text_speichern', {pfad: " + json(ziel.string()).dump() +
      ", inhalt: 'x'}).then(() => 'geschrieben', (e) => e.code);"));
  EXPECT_EQ(wert(vorher), "other") << vorher.dump();
  EXPECT_FALSE(fs::exists(ziel));

  t.skript(seite(
      "window.__kvWahl = undefined;"
      "b.dialog.save({title: 'E2E speichern', defaultPath: " + json((ordner / "entwurf.txt").string()).dump() +
      "}).then((w) => window.__kvWahl = {w}, (e) => window.__kvWahl = {e});"
      "return true;"));
  id = fenster_id("E2E speichern");
  ASSERT_NE(id, "") << "the save dialog did not appear";
  // The name field holds the suggested name; replace it with another.
  tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", "brief.txt"});
  tasten(id, {"sleep", "0.5", "key", "Return"});
  auto gespeichert = t.skript(abwarten("window.__kvWahl"));
  ASSERT_EQ(wert(gespeichert), json({{"w", ziel.string()}})) << gespeichert.dump();

  auto schreiben = t.skript(seite(
      "await b.invoke('text_speichern', {pfad: window.__kvWahl.w, inhalt: 'Grüsse\\nZeile 2\\n'});"
      "return await b.invoke('text_speichern', {pfad: " + json((ordner / "anderer.txt").string()).dump() +
      ", inhalt: 'x'}).then(() => 'geschrieben', (e) => e.code);"));
  EXPECT_EQ(wert(schreiben), "other") << schreiben.dump();
  EXPECT_EQ(lesen(ziel), "Grüsse\nZeile 2\n");
  EXPECT_FALSE(fs::exists(ordner / "anderer.txt"));
  EXPECT_EQ(lesen(vorhanden), "da");
}

TEST_F(Desktop, TextCopiedInThePageIsOnTheXClipboardAndXClipboardTextPastesIntoThePage) {
  if (!platform::programm_suchen("xclip")) GTEST_FAIL() << fehlt_hinweis("xclip", "xclip");
  Treiber t(daten_.pfad());
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));
  const std::string id = fenster_id("Korvane Download");
  ASSERT_NE(id, "");

  // Copying needs a user's click: a button over the whole page copies.
  const std::string kopie = "Grüezi – Korvane ✓ 42";
  auto knopf = t.skript(seite(
      "window.__kvKopiert = undefined;"
      "const k = document.createElement('button');"
      "k.textContent = 'kopieren';"
      "Object.assign(k.style, {position: 'fixed', left: '0', top: '0', width: '100vw', height: '100vh', zIndex: '99999'});"
      "k.addEventListener('click', () => navigator.clipboard.writeText(" + json(kopie).dump() + ").then("
      "  () => { window.__kvKopiert = true; k.remove(); }, (e) => { window.__kvKopiert = String(e); }));"
      "document.body.appendChild(k);"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return true;"));
  ASSERT_EQ(wert(knopf), true) << knopf.dump();
  tasten(id, {"mousemove", "--window", id, "120", "120", "sleep", "0.3", "click", "1"});
  auto kopiert = t.skript(abwarten("window.__kvKopiert"));
  ASSERT_EQ(wert(kopiert), true) << kopiert.dump();
  auto gelesen = platform::prozess_ausfuehren("xclip", {"-o", "-selection", "clipboard"});
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(gelesen->ausgabe, kopie);

  // Text another program put on the clipboard pastes into a field of the page.
  const std::string fremd = "Von xclip: äöü ✓ 7";
  const fs::path quelle = daten_.pfad() / "ablage.txt";
  std::ofstream(quelle, std::ios::binary) << fremd;
  Kind xclip({"xclip", "-quiet", "-selection", "clipboard", "-i", quelle.string()});
  std::string da;
  for (int i = 0; i < 200 && da != fremd; ++i) {
    std::this_thread::sleep_for(50ms);
    auto r = platform::prozess_ausfuehren("xclip", {"-o", "-selection", "clipboard"});
    da = r ? r->ausgabe : "";
  }
  ASSERT_EQ(da, fremd) << "xclip did not take the clipboard";
  auto feld = t.skript(seite(
      "window.__kvEingefuegt = undefined;"
      "const f = window.__kvFeld = document.createElement('textarea');"
      "Object.assign(f.style, {position: 'fixed', left: '0', top: '0', width: '100vw', height: '100vh', zIndex: '99999'});"
      "f.addEventListener('paste', (e) => { window.__kvEingefuegt = e.clipboardData.getData('text/plain'); });"
      "document.body.appendChild(f); f.focus();"
      "return document.activeElement === f;"));
  ASSERT_EQ(wert(feld), true) << feld.dump();
  tasten(id, {"sleep", "0.3", "key", "--clearmodifiers", "ctrl+v"});
  auto eingefuegt = t.skript(abwarten("window.__kvEingefuegt"));
  EXPECT_EQ(wert(eingefuegt), fremd) << eingefuegt.dump();
  auto feldinhalt = t.skript(seite("return window.__kvFeld.value;"));
  EXPECT_EQ(wert(feldinhalt), fremd) << feldinhalt.dump();
}

// Runs the StatusNotifier host until it clicked the entry; its exit code.
std::optional<int> tray_klicken(const std::string& eintrag) {
  Kind host({PYTHON, std::string(KV_SOURCE_DIR) + "/tests/integration/statusnotifier_host.py", eintrag, "60"});
  return host.warten(90s);
}

// The icon's title (its tooltip) and menu labels as the host reads them,
// asked again until `passt` holds them (the program changes them on its own
// main loop after a click).
json tray_lesen(const fs::path& datei, const std::function<bool(const json&)>& passt) {
  json gelesen;
  for (int versuch = 0; versuch < 20; ++versuch) {
    fs::remove(datei);
    Kind host({PYTHON, std::string(KV_SOURCE_DIR) + "/tests/integration/statusnotifier_host.py", "--zeigen", "60", datei.string()});
    if (host.warten(90s) != 0) continue;
    gelesen = json::parse(lesen(datei), nullptr, false);
    if (passt(gelesen)) return gelesen;
  }
  return gelesen;
}

TEST_F(Desktop, TrayMenuAndIconBringUpTheHiddenMainWindowAndQuitEndsTheProgram) {
  auto gi = platform::prozess_ausfuehren(PYTHON, {"-c", "from gi.repository import Gio"});
  if (!gi || gi->exit_code != 0)
    GTEST_FAIL() << fehlt_hinweis("python3 with GObject introspection", "python3-gi");
  const fs::path daten = daten_.pfad() / "data" / "ch.korvane.download";
  fs::create_directories(daten);
  ASSERT_TRUE(kv::datei::atomar_schreiben(daten / "settings.json", R"({"sync":{"enabled":true}})"));
  Kind programm({KV_PROGRAM_BIN, "--minimized"},
                {"HOME=" + daten_.pfad().string(), "XDG_DATA_HOME=" + (daten_.pfad() / "data").string()});
  // Started into the tray: no window shows until the menu's "open" entry.
  std::this_thread::sleep_for(3s);
  ASSERT_FALSE(programm.fertig());
  EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "Korvane Download"}), "");

  EXPECT_EQ(tray_klicken("Öffnen"), 0);
  const std::string id = fenster_id("Korvane Download");
  ASSERT_NE(id, "");
  EXPECT_FALSE(programm.fertig());

  // Closed with folder sync on, the window only hides; a click on the icon
  // brings it back.
  tasten(id, {"key", "--clearmodifiers", "alt+F4"});
  for (int i = 0; i < 600 && !xdotool({"search", "--onlyvisible", "--name", "Korvane Download"}).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "Korvane Download"}), "");
  EXPECT_EQ(tray_klicken("--symbol"), 0);
  EXPECT_NE(fenster_id("Korvane Download"), "");
  EXPECT_FALSE(programm.fertig());

  // A left click on the icon brings it back too.
  tasten(fenster_id("Korvane Download"), {"key", "--clearmodifiers", "alt+F4"});
  for (int i = 0; i < 600 && !xdotool({"search", "--onlyvisible", "--name", "Korvane Download"}).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "Korvane Download"}), "");
  EXPECT_EQ(tray_klicken("--links"), 0);
  EXPECT_NE(fenster_id("Korvane Download"), "");

  // Pause from the menu: the entry is relabelled and the tooltip says so;
  // the relabelled entry resumes. The page may have switched the program to
  // English meanwhile: the icon was made in German at the start, and the
  // relabelled entry and the tooltip speak the language of the moment.
  const fs::path blick = daten_.pfad() / "tray.json";
  const json anfang = tray_lesen(blick, [](const json& j) { return j.is_object(); });
  EXPECT_EQ(anfang.value("entries", json()), json({"Öffnen", "Synchronisation pausieren", "Beenden"})) << anfang.dump();
  EXPECT_EQ(tray_klicken("Synchronisation pausieren"), 0);
  const std::string pausiert_de = "Korvane Download – Synchronisation: pausiert", pausiert_en = "Korvane Download – sync: paused";
  const json pausiert =
      tray_lesen(blick, [&](const json& j) { return j.is_object() && (j["title"] == pausiert_de || j["title"] == pausiert_en); });
  const bool en = pausiert.value("title", "") == pausiert_en;
  EXPECT_TRUE(en || pausiert.value("title", "") == pausiert_de) << pausiert.dump();
  const std::string fortsetzen = en ? "Resume sync" : "Synchronisation fortsetzen";
  EXPECT_EQ(pausiert.value("entries", json()), json({"Öffnen", fortsetzen, "Beenden"})) << pausiert.dump();
  EXPECT_EQ(tray_klicken(fortsetzen), 0);
  const std::string weiter_de = "Korvane Download – Synchronisation: alles synchron", weiter_en = "Korvane Download – sync: all in sync";
  const json weiter =
      tray_lesen(blick, [&](const json& j) { return j.is_object() && (j["title"] == weiter_de || j["title"] == weiter_en); });
  const bool weiter_englisch = weiter.value("title", "") == weiter_en;
  EXPECT_TRUE(weiter_englisch || weiter.value("title", "") == weiter_de) << weiter.dump();
  EXPECT_EQ(weiter.value("entries", json()),
            json({"Öffnen", weiter_englisch ? "Pause sync" : "Synchronisation pausieren", "Beenden"}))
      << weiter.dump();

  // The quit entry ends the program with 0 (no container is open).
  EXPECT_EQ(tray_klicken("Beenden"), 0);
  EXPECT_EQ(programm.warten(60s), 0);
}

// The bytes of the large test document: a pattern that shows shifts and gaps.
std::uint8_t muster(std::size_t i) { return static_cast<std::uint8_t>(i ^ (i >> 8) ^ (i >> 17)); }

// Bytes and long JSON answers cross through the web process's helper; the
// test checks that path was taken, not only that the values arrived.
TEST_F(Desktop, LargeResultsAndBodiesCrossBetweenBackEndAndPageAsBytes) {
  constexpr std::size_t GROESSE = 100u * 1024 * 1024;  // the document editor's limit
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1000000000"});
  std::string inhalt(GROESSE, '\0');
  std::uint32_t summe = 0;
  for (std::size_t i = 0; i < GROESSE; ++i) {
    inhalt[i] = static_cast<char>(muster(i));
    summe = summe * 31u + muster(i);
  }
  dienst.baum().datei("/Persoenlich/Gross/plan.pdf", inhalt);
  dienst.baum().viele_dateien("/Persoenlich/Viele", 3000);

  // The sign-in asks the credential store: an unlocked keyring on a bus of its own.
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  auto r = t.skript(seite(
      "await b.invoke('login', {username: 'anna', password: 'geheim-1', remember: false});"
      "const d = await b.invoke('dokument_laden', {bereich: 'perso', path: '/Persoenlich/Gross/plan.pdf'});"
      "const ablage = typeof window.__kvAblage, senden = typeof window.__kvKoerperSenden;"
      "let s = 0;"
      "for (let i = 0; i < d.length; i++) s = (Math.imul(s, 31) + d[i]) >>> 0;"
      "const proben = [0, 1, 255, 256, 131071, 131072, d.length - 1].map((i) => d[i]);"
      "const gespeichert = await b.invoke('dokument_speichern', d,"
      "    {headers: {path: '/Persoenlich/Gross/kopie.pdf', erwartet: 'null', ueberschreiben: 'false'}});"
      "const liste = await b.invoke('list_dir', {path: '/Persoenlich/Viele'});"
      "const namen = new Set(liste.map((e) => e.name));"
      "const rahmen = await fetch('/__kv/rahmen/0123456789abcdef0123456789abcdef',"
      "    {method: 'POST', body: new Uint8Array(64 * 1024 * 1024 + 1)});"
      "return {art: Object.prototype.toString.call(d), puffer: d.buffer instanceof ArrayBuffer,"
      "        laenge: d.length, summe: s, proben, ablage, senden, gespeichert, rest: Object.keys(window.__kvAblage),"
      "        eintraege: liste.length, namen: namen.size, erster: liste.find((e) => e.name === 'Datei-8.bin'),"
      "        rahmen: rahmen.status};"));
  ASSERT_TRUE(r.contains("ok")) << r.dump().substr(0, 2000);
  const json w = wert(r);
  EXPECT_EQ(w["art"], "[object Uint8Array]");
  EXPECT_EQ(w["puffer"], true);
  EXPECT_EQ(w["laenge"], GROESSE);
  EXPECT_EQ(w["summe"], summe);
  json proben = json::array();
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{131071},
                        std::size_t{131072}, GROESSE - 1})
    proben.push_back(muster(i));
  EXPECT_EQ(w["proben"], proben);
  EXPECT_EQ(w["ablage"], "object");
  EXPECT_EQ(w["senden"], "function");
  EXPECT_EQ(w["rest"], json::array());
  EXPECT_EQ(w["gespeichert"], "gespeichert");
  EXPECT_TRUE(dienst.baum().inhalt("/Persoenlich/Gross/kopie.pdf") == inhalt);
  EXPECT_EQ(w["eintraege"], 3000);
  EXPECT_EQ(w["namen"], 3000);
  EXPECT_EQ(w["erster"]["size"], 1) << w["erster"].dump();
  EXPECT_EQ(w["erster"]["isDir"], false) << w["erster"].dump();
  // A message document over its limit is refused as too large.
  EXPECT_EQ(w["rahmen"], 413);
}

}  // namespace
