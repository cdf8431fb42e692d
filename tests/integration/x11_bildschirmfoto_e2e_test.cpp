// End-to-end run of a screenshot in the real window program under Xvfb with
// openbox, X test windows of known colours on the screen: the file
// browser's "📸 Bildschirmfoto" hides the program, a frameless selection
// window lies over the monitor with the picture and the windows' outlines; a
// click on a test window, a drag, Enter and Escape end it, and the document
// window opens the cut in the image editor, which stores it as a PNG.
#include <span>
#include <sstream>

#include "bilder/bild_codec.hpp"
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "x11_testfenster.hpp"

namespace {

using namespace kve2e;

// Goes unescaped into the pattern that sichtbare() builds, so it has to be the window's whole
// title.
const std::string AUSWAHL = "Korvane Bildschirmfoto";

// A program that could not be run gives an empty text, so callers that search the output simply
// find nothing.
std::string ausgabe(const std::string& programm, const std::vector<std::string>& args) {
  auto r = platform::prozess_ausfuehren(programm, args);
  return r ? r->ausgabe : "";
}

// Polls every 50 ms on the steady clock. The condition is asked once more after the limit, so a
// success during the last pause still counts.
bool warten(const std::function<bool()>& bedingung, std::chrono::seconds grenze = 60s) {
  for (auto ende = std::chrono::steady_clock::now() + grenze; std::chrono::steady_clock::now() < ende;) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return bedingung();
}

// xdotool reads the name as a regular expression. The anchors demand the whole title, so a window
// whose title merely contains it is not counted. No match gives an empty list.
std::vector<std::string> sichtbare(const std::string& titel) {
  std::vector<std::string> ids;
  std::istringstream in(xdotool({"search", "--onlyvisible", "--name", "^" + titel + "$"}));
  for (std::string z; std::getline(in, z);)
    if (!z.empty()) ids.push_back(z);
  return ids;
}

// Asks for one window by its X id, where sichtbare() goes by title. A window that exists but is
// unmapped gives false.
bool abgebildet(const std::string& id) { return ausgabe("xwininfo", {"-id", id}).find("Map State: IsViewable") != std::string::npos; }

// knopf compares the whole trimmed label and skips disabled buttons. It yields undefined until the
// button can be used, so the same expression serves as a wait condition and for the click.
const std::string HILFEN = EINGABE_HILFEN +
    "const knopf = (text) => [...document.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);";

// The appended "return true" is reached only if the body runs to its end, so any other answer is a
// failure and is printed in full.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// The handle of the window whose page address begins with the fragment.
std::string griff_mit(Treiber& t, const std::string& fragment, const std::string& zurueck) {
  // On success the driver stays in the window found, and callers run their next script there
  // without switching. Only a miss goes back to the window given as zurueck.
  for (const auto& g : t.fenster_griffe()) {
    if (!t.fenster_wechseln(g)) continue;
    auto r = t.skript(seite("return location.hash;"));
    if (wert(r).is_string() && wert(r).get<std::string>().starts_with(fragment)) return g;
  }
  t.fenster_wechseln(zurueck);
  return "";
}

class BildschirmfotoFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    // The second letter picks the package named in the hint: only xdotool has a 'd' there, the
    // other two come from x11-utils.
    for (const char* p : {"xdotool", "xwininfo", "xprop"})
      if (!platform::programm_suchen(p)) GTEST_FAIL() << fehlt_hinweis(p, p[1] == 'd' ? "xdotool" : "x11-utils");
  }
};

TEST_F(BildschirmfotoFenster, ClickDragEnterAndEscapeEndTheSelectionAndTheCutIsStoredAsPng) {
  kvx11::Testanzeige x;
  ASSERT_NE(x.d, nullptr);
  // The two areas do not overlap: magenta covers x 560 to 959 and y 300 to 549, cyan x 20 to 379
  // and y 420 to 719. The pointer positions further down rely on these numbers.
  const Window magenta = kvx11::fenster_anlegen(x, {"Testbild", 560, 300, 400, 250, 0xFF00FF});
  const Window cyan = kvx11::fenster_anlegen(x, {"Fläche", 20, 420, 360, 300, 0x00FFFF});
  ASSERT_TRUE(kvx11::warten_bis(x, [&] { return kvx11::abgebildet(x, magenta) && kvx11::abgebildet(x, cyan); }));

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.baum().datei("/Persoenlich/Notiz.txt", "x");
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(300s));
  const std::string haupt = t.fenster_griff();
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                             "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                             warten_auf("perso()") + "perso().click();" + warten_auf("knopf('📸 Bildschirmfoto')")));
  ASSERT_TRUE(warten([] { return sichtbare("Korvane Download").size() == 1; }));
  // The same window has two names: haupt is the driver's handle for scripts, haupt_x the X id for
  // xwininfo. Waiting for exactly one match makes the index 0 unambiguous.
  const std::string haupt_x = sichtbare("Korvane Download")[0];

  // Starts a screenshot from the file browser; the selection window's X id.
  auto starten = [&]() -> std::string {
    // Earlier steps leave the driver in the selection or document window, but the button is in the
    // main one.
    EXPECT_TRUE(t.fenster_wechseln(haupt));
    if (!schritt(t, warten_auf("knopf('📸 Bildschirmfoto')") + "knopf('📸 Bildschirmfoto').click();")) return "";
    if (!warten([] { return sichtbare(AUSWAHL).size() == 1; })) return "";
    const std::string id = sichtbare(AUSWAHL)[0];
    // The pointer counts once the page shows the picture.
    const std::string griff = griff_mit(t, "#bildschirmfoto=", haupt);
    // naturalWidth is 0 until the image has loaded. The script runs in the selection window
    // because griff_mit left the driver there.
    if (griff.empty() || !schritt(t, warten_auf("q('.kv-auswahl-bild') && q('.kv-auswahl-bild').naturalWidth > 0"))) return "";
    return id;
  };
  // Waits until the selection is gone and the main window is back.
  auto beendet = [&] {
    EXPECT_TRUE(warten([] { return sichtbare(AUSWAHL).empty(); })) << "the selection window stays";
    EXPECT_TRUE(warten([&] { return abgebildet(haupt_x); })) << "the main window does not come back";
  };

  // 1. A click on the magenta window.
  const std::string auswahl = starten();
  ASSERT_FALSE(auswahl.empty()) << "no selection window";
  EXPECT_FALSE(abgebildet(haupt_x)) << "the main window stays on screen";
  const std::string lage = ausgabe("xwininfo", {"-id", auswahl});
  // The line break in each text keeps a longer number from matching, such as a width of 12800.
  for (const char* z : {"Absolute upper-left X:  0\n", "Absolute upper-left Y:  0\n", "Width: 1280\n", "Height: 800\n"})
    EXPECT_NE(lage.find(z), std::string::npos) << z << lage;
  // The window manager sets this state in its own time, so it is polled rather than read once.
  EXPECT_TRUE(warten([&] { return ausgabe("xprop", {"-id", auswahl, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
  EXPECT_NE(ausgabe("xprop", {"-id", auswahl}).find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos);
  const std::string auswahl_griff = griff_mit(t, "#bildschirmfoto=", haupt);
  ASSERT_FALSE(auswahl_griff.empty());
  // "#bildschirmfoto=" has 16 characters, so slice(16) leaves the bare id for the query.
  auto seite_auswahl = t.skript(seite(
      HILFEN + warten_auf("q('.kv-auswahl-bild') && q('.kv-auswahl-bild').naturalWidth > 0 && q('.kv-auswahl-umriss')") +
      "const info = await b.invoke('bildschirmfoto_info', {id: location.hash.slice(16)});"
      "const f = info.fenster.find((w) => w.titel === 'Testbild');"
      "const r = q('.kv-auswahl').getBoundingClientRect();"
      "return {bild: [q('.kv-auswahl-bild').naturalWidth, q('.kv-auswahl-bild').naturalHeight], seite: [r.width, r.height],"
      " umrisse: document.querySelectorAll('.kv-auswahl-umriss').length, fenster: info.fenster.length, rahmen: f,"
      " leiste: q('.kv-auswahl-leiste').textContent};"));
  const json sa = wert(seite_auswahl);
  ASSERT_TRUE(sa.is_object() && sa["rahmen"].is_object()) << seite_auswahl.dump();
  // Picture and page have the same size, so a pointer position on the screen is also the pixel
  // position in the picture.
  EXPECT_EQ(sa["bild"], json({1280, 800}));
  EXPECT_EQ(sa["seite"], json({1280, 800}));
  EXPECT_EQ(sa["umrisse"], sa["fenster"]);
  EXPECT_EQ(sa["leiste"], "📸 Fenster anklicken oder Bereich mit der Maus aufziehen🖥 Ganzer BildschirmAbbrechen (Esc)");
  foto(t, "bildschirmfoto_auswahl");
  const json rahmen = sa["rahmen"];
  // The point (700, 420) lies inside the magenta window. The pause after the move gives the page
  // time to take in the pointer before the click.
  xdotool({"mousemove", "700", "420"});
  std::this_thread::sleep_for(500ms);
  xdotool({"click", "1"});
  beendet();
  EXPECT_TRUE(warten([&] { return dienst.baum().ist_ordner("/Persoenlich/Screenshots"); })) << "no screenshot folder";

  // The document window shows the cut in the image editor; saving stores it.
  std::string office;
  // The condition also assigns: once it holds, office has the handle and the driver is already in
  // the document window.
  ASSERT_TRUE(warten([&] { return !(office = griff_mit(t, "#office=", haupt)).empty(); })) << "no document window";
  ASSERT_TRUE(schritt(t, warten_auf("knopf('💾 In Korvane speichern') && q('.bildeditor canvas')") +
                             "await new Promise((r) => setTimeout(r, 2000));"
                             "knopf('💾 In Korvane speichern').click();" +
                             warten_auf("document.body.innerText.includes('Gespeichert.')", "", 30)));
  foto(t, "bildschirmfoto_dokument");
  std::vector<std::string> gespeichert;
  // The folder already exists before saving, so the wait is for its first file.
  ASSERT_TRUE(warten([&] { return !(gespeichert = dienst.baum().unter("/Persoenlich/Screenshots")).empty(); }));
  ASSERT_EQ(gespeichert.size(), 1u);
  EXPECT_TRUE(gespeichert[0].find("Bildschirmfoto ") != std::string::npos) << gespeichert[0];
  const auto datei = dienst.baum().inhalt(gespeichert[0].starts_with("/") ? gespeichert[0] : "/Persoenlich/Screenshots/" + gespeichert[0]);
  ASSERT_TRUE(datei);
  // The first eight bytes are the PNG signature, checked apart from the decoding below.
  ASSERT_EQ(datei->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  fs::create_directories(fs::path(KV_BINARY_DIR) / "screenshots");
  std::ofstream(fs::path(KV_BINARY_DIR) / "screenshots" / "bildschirmfoto_gespeichert.png", std::ios::binary) << *datei;
  auto png = kv::bilder::bild_dekodieren(std::span(reinterpret_cast<const std::uint8_t*>(datei->data()), datei->size()));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->breite, rahmen["b"].get<std::uint32_t>());
  EXPECT_EQ(png->hoehe, rahmen["h"].get<std::uint32_t>());
  // Every pixel of the client area is the test window's colour; the editor's
  // export blends the outermost ring of pixels with the frame beside it.
  int kx = 0, ky = 0;
  Window kind;
  // Asks where the client area really is, as the window manager may have moved it from the
  // requested place to fit a frame. Less the cut's origin, this gives its position in the PNG.
  XTranslateCoordinates(x.d, magenta, x.wurzel(), 0, 0, &kx, &ky, &kind);
  const int cx = kx - rahmen["x"].get<int>(), cy = ky - rahmen["y"].get<int>();
  ASSERT_GE(cx, 0);
  ASSERT_GE(cy, 0);
  std::size_t falsch = 0;
  // The client area is 400 by 250, so offsets 1 to 398 and 1 to 248 leave out a ring one pixel
  // wide. The second bounds keep the index inside the picture.
  for (int y = cy + 1; y < cy + 249 && y < static_cast<int>(png->hoehe); ++y)
    for (int xx = cx + 1; xx < cx + 399 && xx < static_cast<int>(png->breite); ++xx) {
      const auto* p = &png->pixel[(static_cast<std::size_t>(y) * png->breite + xx) * 4];
      if (!(p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255)) ++falsch;
    }
  EXPECT_EQ(falsch, 0u) << "pixels of the test window that are not magenta (client at " << cx << "," << cy << " in the cut)";

  // The picture the document window shows now: its size and the colour at a point.
  auto gezeigt = [&](const std::string& alt, int px, int py) {
    EXPECT_TRUE(t.fenster_wechseln(office));
    // Waits for an address other than alt, or the previous picture would be measured. The address
    // is form-encoded, so "+" becomes a space before the percent codes are decoded; slice(8) drops
    // "#office=".
    return wert(t.skript(seite(
        warten_auf("location.hash !== " + json(alt).dump()) +
        "const id = JSON.parse(decodeURIComponent(location.hash.slice(8).replace(/\\+/g, ' '))).bildschirmfoto;"
        "const bytes = await b.invoke('bildschirmfoto_bild', {id});"
        "const bild = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));"
        "const c = document.createElement('canvas'); c.width = bild.width; c.height = bild.height;"
        "const g = c.getContext('2d'); g.drawImage(bild, 0, 0);"
        "return {hash: location.hash, groesse: [bild.width, bild.height], farbe: [...g.getImageData(" +
        std::to_string(px) + ", " + std::to_string(py) + ", 1, 1).data]};")));
  };
  std::string hash = wert(t.skript(seite("return location.hash;")));

  // 2. A drag inside the cyan window: that area.
  ASSERT_FALSE(starten().empty());
  xdotool({"mousemove", "60", "460"});
  std::this_thread::sleep_for(300ms);
  xdotool({"mousedown", "1"});
  // Five steps of 40 pixels lead from (60, 460) to (260, 660), hence the 200 by 200 picture, all
  // of it inside the cyan window.
  for (int i = 1; i <= 5; ++i) {
    xdotool({"mousemove", std::to_string(60 + 40 * i), std::to_string(460 + 40 * i)});
    std::this_thread::sleep_for(50ms);
  }
  xdotool({"mouseup", "1"});
  beendet();
  json g = gezeigt(hash, 100, 100);
  EXPECT_EQ(g["groesse"], json({200, 200})) << g;
  EXPECT_EQ(g["farbe"], json({0, 255, 255, 255})) << g;
  hash = g.value("hash", hash);

  // 3. Enter: the whole screen.
  const std::string id3 = starten();
  ASSERT_FALSE(id3.empty());
  tasten(id3, {"key", "Return"});
  beendet();
  // In a picture of the whole screen (700, 420) is the screen position itself, which is in the
  // magenta window.
  g = gezeigt(hash, 700, 420);
  EXPECT_EQ(g["groesse"], json({1280, 800})) << g;
  EXPECT_EQ(g["farbe"], json({255, 0, 255, 255})) << g;
  hash = g.value("hash", hash);

  // 4. Escape: nothing chosen, the document stays.
  const std::string id4 = starten();
  ASSERT_FALSE(id4.empty());
  tasten(id4, {"key", "Escape"});
  beendet();
  ASSERT_TRUE(t.fenster_wechseln(office));
  // The half second gives an unwanted change of document time to show before the address is
  // compared.
  EXPECT_EQ(wert(t.skript(seite("await new Promise((r) => setTimeout(r, 500)); return location.hash;"))), hash);
  // Still the one file saved in step 1: the pictures of steps 2 and 3 were opened but not saved.
  EXPECT_EQ(dienst.baum().unter("/Persoenlich/Screenshots").size(), 1u);
}

}  // namespace
