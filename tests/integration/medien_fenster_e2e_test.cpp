// End-to-end runs of the real window program against the fake service with
// pictures and clips the test makes: the image editor of the document window
// (save in the file's format, the PNG way for a GIF, the X clipboard,
// saving on the computer through the GTK dialog), the player window, and background
// removal with the stand-in model. Photographs of each step.
#include <openssl/evp.h>

#include <set>

#include "bilder/bild_codec.hpp"
#include "dienst_hilfen.hpp"
#include "download_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "medien_hilfen.hpp"

namespace kvmedienfenster {

using namespace kve2e;
using kvmedien_hilfen::datei_lesen;

const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
    "const text = () => document.body.innerText;";

// Runs one step of page script; false (with the page's answer reported) when it failed.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}
json frage(Treiber& t, const std::string& koerper) { return wert(t.skript(seite(HILFEN + koerper))); }

// Runs a program of the test and gives its output; a failure fails the test.
std::string werkzeug(const std::string& programm, const std::vector<std::string>& args) {
  auto r = platform::prozess_ausfuehren(programm, args);
  if (!r || r->exit_code != 0) ADD_FAILURE() << programm << " failed; install it with scripts/install-deps.sh";
  return r ? r->ausgabe : std::string();
}

std::string inhalt(const kvfake::Dateibaum& b, const std::string& pfad) { return b.inhalt(pfad).value_or(""); }

kv::bilder::Rgba dekodiert(const std::string& datei) {
  auto b = kv::bilder::bild_dekodieren(std::span(reinterpret_cast<const std::uint8_t*>(datei.data()), datei.size()));
  EXPECT_TRUE(b.has_value()) << (b ? "" : b.error());
  return b.value_or(kv::bilder::Rgba{});
}
std::array<int, 4> pixel(const kv::bilder::Rgba& b, std::uint32_t x, std::uint32_t y) {
  if (x >= b.breite || y >= b.hoehe) return {-1, -1, -1, -1};
  const std::size_t i = (std::size_t(y) * b.breite + x) * 4;
  return {b.pixel[i], b.pixel[i + 1], b.pixel[i + 2], b.pixel[i + 3]};
}
bool rot(const std::array<int, 4>& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60 && p[3] == 255; }
bool weiss(const std::array<int, 4>& p) { return p[0] > 220 && p[1] > 220 && p[2] > 220 && p[3] == 255; }

// The program with WebDriver against the fake service, anna signed in in German.
struct Programm {
  Programm(const fs::path& daten, kvfake::FakeDienst& dienst, std::vector<std::string> mehr = {})
      : sitzung(daten / "sitzung", true) {
    auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
    umgebung.insert(umgebung.end(), mehr.begin(), mehr.end());
    t = std::make_unique<Treiber>(daten, std::vector<std::string>{"--automation"}, umgebung);
  }
  bool bereit() {
    if (!t->offen()) {
      ADD_FAILURE() << t->fehler();
      return false;
    }
    haupt = t->fenster_griff();
    bekannt.insert(haupt);
    return t->skript_zeitlimit(600s) &&
           schritt(*t, deutsch_anmelden("anna", "geheim-1") +
                           "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                           warten_auf("perso()") + "perso().click();");
  }
  // The handle of a window of the session not seen before, waited for.
  std::string neues_fenster() {
    for (int i = 0; i < 1200; ++i, std::this_thread::sleep_for(50ms))
      for (const auto& g : t->fenster_griffe())
        if (bekannt.insert(g).second) return g;
    ADD_FAILURE() << "no new window of the session";
    return "";
  }
  // Double-clicks the file in the main window's list (for a picture, then
  // "🎨 Bearbeiten" in the viewer, which is closed again) and switches to the
  // window it opens.
  std::string oeffnen(const std::string& name, bool bild = false) {
    EXPECT_TRUE(t->fenster_wechseln(haupt));
    const std::string n = json(name).dump();
    const std::string betrachter = "const leiste = () => q('.bildbetrachter .bildleiste');" +
                                   warten_auf("leiste() && knopf('🎨 Bearbeiten', leiste())") + "knopf('🎨 Bearbeiten', leiste()).click();" +
                                   "q('.bildbetrachter button[title=\"Schliessen\"]').click();" + warten_auf("!q('.bildbetrachter')");
    if (!schritt(*t, warten_auf("zeile(" + n + ")") + "doppel(zeile(" + n + "));" + (bild ? betrachter : ""))) return "";
    const std::string g = neues_fenster();
    EXPECT_TRUE(t->fenster_wechseln(g));
    return g;
  }
  // Closes the window whose title names the file, as the user does (Alt+F4),
  // and waits until the session has lost it.
  void schliessen(const std::string& titel) {
    const std::string id = fenster_id(titel);
    ASSERT_NE(id, "") << titel;
    const auto vorher = t->fenster_griffe().size();
    tasten(id, {"key", "--clearmodifiers", "alt+F4"});
    for (int i = 0; i < 600 && t->fenster_griffe().size() >= vorher; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_LT(t->fenster_griffe().size(), vorher) << titel << " is still open";
  }
  kvtest::PrivateSitzung sitzung;
  std::unique_ptr<Treiber> t;
  std::string haupt;
  std::set<std::string> bekannt;
};

// Answers the GTK save dialog with `pfad`.
// On a slow machine the dialog may not take keys yet when it appears: while
// it stays open the name is typed again.
void speichern_unter(const std::string& titel, const fs::path& pfad) {
  std::string id = fenster_id(titel);
  ASSERT_NE(id, "") << "the save dialog did not appear";
  for (int versuch = 0; versuch < 3 && id != ""; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", pfad.string()});
    tasten(id, {"sleep", "0.5", "key", "Return"});
    for (int i = 0; i < 20 && id != ""; ++i) {
      std::this_thread::sleep_for(500ms);
      id = fenster_id(titel, 100ms);
    }
  }
  EXPECT_EQ(id, "") << "the save dialog is still open";
}

// Page script: waits for the editor's picture, keeping a copy of every body
// the page hands to the back end in window.__kvKoerper.
const std::string EDITOR_BEREIT = warten_auf("q('.bildeditor canvas') && /\\d+ × \\d+ px/.test(q('.bildeditor').textContent)") +
    "if (!window.__kvKoerper) {"
    "  window.__kvKoerper = [];"
    "  const f = window.fetch;"
    "  window.fetch = (u, o) => { if (o && o.body instanceof Uint8Array) window.__kvKoerper.push(o.body.slice()); return f(u, o); };"
    "  const s = window.__kvKoerperSenden;"
    "  if (s) window.__kvKoerperSenden = (b, fertig) => { window.__kvKoerper.push(new Uint8Array(b).slice()); return s(b, fertig); };"
    "}";
// Page script answering the last handed body in base64.
const std::string LETZTER_KOERPER =
    "const k = window.__kvKoerper[window.__kvKoerper.length - 1];"
    "let s = ''; for (const b of k) s += String.fromCharCode(b); return btoa(s);";

class BildeditorFenster : public Fenster {};

TEST_F(BildeditorFenster, AJpegSavedAsJpegAGifAsPngCopyTheClipboardAndTheComputer) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  // A red disc on white as JPEG and GIF, and a half-transparent square on a clear ground.
  for (const char* name : {"Foto.jpg", "Animation.gif"})
    werkzeug("convert", {"-size", "200x120", "xc:white", "-fill", "red", "-draw", "circle 100,60 100,25", (werk / name).string()});
  werkzeug("convert", {"-size", "40x30", "xc:none", "-fill", "#ff000080", "-draw", "rectangle 5,5 20,20", "PNG32:" + (werk / "Logo.png").string()});
  auto& baum = dienst.baum();
  for (const char* name : {"Foto.jpg", "Animation.gif", "Logo.png"}) baum.datei(std::string("/Persoenlich/Bilder/") + name, datei_lesen(werk / name));

  Programm p(daten_.pfad(), dienst);
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Bilder')") + "doppel(zeile('Bilder'));"));

  // The JPEG: on the computer as .jpg a JPEG of quality 92 without alpha,
  // then saved as JPEG in its place.
  ASSERT_NE(p.oeffnen("Foto.jpg", true), "");
  ASSERT_TRUE(schritt(t, EDITOR_BEREIT + warten_auf("knopf('💾 Speichern')")));
  foto(t, "e2e-bildeditor");
  ASSERT_TRUE(schritt(t, "knopf('💻 Auf dem Computer …').click();"));
  speichern_unter("Bild auf dem Computer speichern", werk / "aussen.jpg");
  ASSERT_TRUE(schritt(t, warten_auf("text().includes(" + json("Gespeichert: " + (werk / "aussen.jpg").string()).dump() + ")")));
  EXPECT_EQ(werkzeug("identify", {"-format", "%m %Q %[channels] %wx%h", (werk / "aussen.jpg").string()}), "JPEG 92 srgb 200x120");
  const auto aussen = dekodiert(datei_lesen(werk / "aussen.jpg"));
  EXPECT_TRUE(rot(pixel(aussen, 100, 60)) && weiss(pixel(aussen, 3, 3)));
  ASSERT_TRUE(schritt(t, "knopf('💾 Speichern').click();" + warten_auf("text().includes('Gespeichert.')")));
  const fs::path foto_neu = werk / "foto-neu.jpg";
  std::ofstream(foto_neu, std::ios::binary) << inhalt(baum, "/Persoenlich/Bilder/Foto.jpg");
  EXPECT_EQ(werkzeug("identify", {"-format", "%m %wx%h", foto_neu.string()}), "JPEG 200x120") << "saved in its own format";
  EXPECT_NE(inhalt(baum, "/Persoenlich/Bilder/Foto.jpg"), datei_lesen(werk / "Foto.jpg")) << "written anew";
  // The clipboard holds the picture as PNG for other programs.
  ASSERT_TRUE(schritt(t, "knopf('📋 In Zwischenablage').click();" + warten_auf("text().includes('In der Zwischenablage – mit Strg+V einfügen.')")));
  foto(t, "e2e-bildeditor-zwischenablage");
  const auto ablage = dekodiert(werkzeug("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}));
  EXPECT_EQ(ablage.breite, 200u);
  EXPECT_EQ(ablage.hoehe, 120u);
  EXPECT_TRUE(rot(pixel(ablage, 100, 60))) << "centre";
  EXPECT_TRUE(weiss(pixel(ablage, 3, 3))) << "corner";
  p.schliessen("Foto.jpg");

  // A GIF goes the PNG way: a copy beside it, the GIF stays as it was.
  ASSERT_NE(p.oeffnen("Animation.gif", true), "");
  ASSERT_TRUE(schritt(t, EDITOR_BEREIT + warten_auf("knopf('💾 Als PNG speichern …')") + "knopf('💾 Als PNG speichern …').click();" +
                         warten_auf("q('.dialog') && q('.dialog').querySelector('input')") +
                         "if (q('.dialog').querySelector('input').value !== 'Animation.png') throw new Error(q('.dialog').querySelector('input').value);" +
                         "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog')")));
  for (int i = 0; i < 600 && !baum.existiert("/Persoenlich/Bilder/Animation.png"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(baum.existiert("/Persoenlich/Bilder/Animation.png"));
  EXPECT_EQ(inhalt(baum, "/Persoenlich/Bilder/Animation.png").substr(0, 4), "\x89PNG");
  const auto kopie = dekodiert(inhalt(baum, "/Persoenlich/Bilder/Animation.png"));
  EXPECT_EQ(kopie.breite, 200u);
  EXPECT_TRUE(rot(pixel(kopie, 100, 60)) && weiss(pixel(kopie, 3, 3)));
  EXPECT_EQ(inhalt(baum, "/Persoenlich/Bilder/Animation.gif"), datei_lesen(werk / "Animation.gif"));
  p.schliessen("Animation.gif");

  // A picture with transparency on the computer: .webp lossless with every
  // pixel and its alpha, .png and a name without extension the page's bytes.
  ASSERT_NE(p.oeffnen("Logo.png", true), "");
  ASSERT_TRUE(schritt(t, EDITOR_BEREIT + warten_auf("knopf('💻 Auf dem Computer …')")));
  std::map<std::string, std::string> seitenbytes;
  // The bare name first: the wait below looks for the saved path in the
  // page's text, and "…/logo" is a part of the messages for the other two.
  for (const char* name : {"logo", "logo.png", "logo.webp"}) {
    ASSERT_TRUE(schritt(t, "knopf('💻 Auf dem Computer …').click();"));
    speichern_unter("Bild auf dem Computer speichern", werk / name);
    ASSERT_TRUE(schritt(t, warten_auf("text().includes(" + json("Gespeichert: " + (werk / name).string()).dump() + ")")));
    seitenbytes[name] = base64_dekodieren(frage(t, LETZTER_KOERPER).get<std::string>());
    EXPECT_EQ(seitenbytes[name].substr(0, 4), "\x89PNG") << name;
  }
  EXPECT_EQ(datei_lesen(werk / "logo.png"), seitenbytes["logo.png"]);
  EXPECT_EQ(datei_lesen(werk / "logo"), seitenbytes["logo"]);
  EXPECT_EQ(datei_lesen(werk / "logo.webp").substr(8, 4), "WEBP");
  werkzeug("dwebp", {(werk / "logo.webp").string(), "-pam", "-o", (werk / "logo-webp.pam").string()});
  const auto seite_pixel = dekodiert(seitenbytes["logo.webp"]);
  const std::string pam = datei_lesen(werk / "logo-webp.pam");
  ASSERT_NE(pam.find("TUPLTYPE RGB_ALPHA"), std::string::npos);
  EXPECT_TRUE(pam.substr(pam.find("ENDHDR\n") + 7) == std::string(seite_pixel.pixel.begin(), seite_pixel.pixel.end()))
      << "dwebp reads every pixel and its alpha as the page sent them";
  EXPECT_EQ(pixel(seite_pixel, 1, 1)[3], 0);
  EXPECT_GT(pixel(seite_pixel, 10, 10)[3], 100);
  EXPECT_LT(pixel(seite_pixel, 10, 10)[3], 160);
}

// The crop preset "Hochformat" (9:16), chosen the moment the crop tool can be
// seen, on a JPEG of 200 × 120 whose left quarter is blue: the box spans the
// whole height from the left edge, 68 × 120 pixels, and every export agrees.
TEST_F(BildeditorFenster, ACropPresetChosenAtOnceCutsAJpegToItsBoxAndEveryExportAgrees) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  werkzeug("convert", {"-size", "200x120", "xc:white", "-fill", "blue", "-draw", "rectangle 0,0 49,119", "-fill", "red",
                       "-draw", "circle 140,60 140,30", "-quality", "95", (werk / "Streifen.jpg").string()});
  auto& baum = dienst.baum();
  baum.datei("/Persoenlich/Bilder/Streifen.jpg", datei_lesen(werk / "Streifen.jpg"));

  Programm p(daten_.pfad(), dienst);
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Bilder')") + "doppel(zeile('Bilder'));"));
  ASSERT_NE(p.oeffnen("Streifen.jpg", true), "");
  // As a quick user: the tool once it shows, the shape once the menu has it.
  const std::string sichtbar = "((e) => e && getComputedStyle(e).visibility === 'visible')";
  const std::string hochformat = "[...document.querySelectorAll('.FIE_crop-presets-menu *')].filter((e) => e.textContent === 'Hochformat').pop()";
  ASSERT_TRUE(schritt(t, warten_auf(sichtbar + "(q('.FIE_crop-tool'))") + "q('.FIE_crop-tool').click();" + warten_auf(hochformat) +
                         hochformat + ".click();"));
  foto(t, "e2e-bildeditor-zuschnitt");
  ASSERT_TRUE(schritt(t, warten_auf("q('.bildeditor').textContent.includes('68 × 120 px')", "", 20)));
  const auto zugeschnitten = [](const kv::bilder::Rgba& b) {
    const auto blau = pixel(b, 10, 60), hell = pixel(b, 60, 60);
    return b.breite == 68u && b.hoehe == 120u && blau[2] > 200 && blau[0] < 60 && weiss(hell);
  };
  ASSERT_TRUE(schritt(t, "knopf('💻 Auf dem Computer …').click();"));
  speichern_unter("Bild auf dem Computer speichern", werk / "aussen.jpg");
  ASSERT_TRUE(schritt(t, warten_auf("text().includes(" + json("Gespeichert: " + (werk / "aussen.jpg").string()).dump() + ")")));
  const auto aussen = dekodiert(datei_lesen(werk / "aussen.jpg"));
  EXPECT_TRUE(zugeschnitten(aussen)) << aussen.breite << " × " << aussen.hoehe;
  ASSERT_TRUE(schritt(t, "knopf('💾 Speichern').click();" + warten_auf("text().includes('Gespeichert.')")));
  const auto gespeichert = dekodiert(inhalt(baum, "/Persoenlich/Bilder/Streifen.jpg"));
  EXPECT_TRUE(zugeschnitten(gespeichert)) << gespeichert.breite << " × " << gespeichert.hoehe;
}

// In German the crop and rotate tools carry our labels only, and the square
// shape of the crop menu cuts the 200 × 120 picture to 120 × 120.
TEST_F(BildeditorFenster, GermanToolLabelsAndTheSquareCropShape) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  werkzeug("convert", {"-size", "200x120", "xc:white", "-fill", "blue", "-draw", "rectangle 0,0 49,119", "-quality", "95",
                       (werk / "Quadrat.jpg").string()});
  auto& baum = dienst.baum();
  baum.datei("/Persoenlich/Bilder/Quadrat.jpg", datei_lesen(werk / "Quadrat.jpg"));

  Programm p(daten_.pfad(), dienst);
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Bilder')") + "doppel(zeile('Bilder'));"));
  ASSERT_NE(p.oeffnen("Quadrat.jpg", true), "");
  const std::string text = "q('.bildeditor-flaeche').textContent";
  ASSERT_TRUE(schritt(t, EDITOR_BEREIT + warten_auf("['Drehen', 'Horizontal spiegeln', 'Vertikal spiegeln'].every((w) => " + text + ".includes(w))") +
                         "for (const w of ['Rotate', 'Flip X', 'Flip Y']) if (" + text + ".includes(w)) throw new Error(w);"));
  foto(t, "e2e-bildeditor-werkzeuge");
  const std::string quadrat = "[...document.querySelectorAll('.FIE_crop-presets-menu *')].filter((e) => e.textContent === 'Quadrat').pop()";
  ASSERT_TRUE(schritt(t, warten_auf("getComputedStyle(q('.bildeditor-flaeche')).visibility === 'visible' && q('.FIE_crop-tool')") +
                         "q('.FIE_crop-tool').click();" + warten_auf(quadrat) + quadrat + ".click();"));
  ASSERT_TRUE(schritt(t, warten_auf("q('.bildeditor').textContent.includes('120 × 120 px')", "", 20)));
  foto(t, "e2e-bildeditor-quadrat");
  ASSERT_TRUE(schritt(t, "knopf('💾 Speichern').click();" + warten_auf("text().includes('Gespeichert.')")));
  const auto gespeichert = dekodiert(inhalt(baum, "/Persoenlich/Bilder/Quadrat.jpg"));
  EXPECT_EQ(gespeichert.breite, 120u);
  EXPECT_EQ(gespeichert.hoehe, 120u);
}

// A copy to the clipboard asked for the moment the button shows, before the
// editor has drawn the picture: it waits for the picture, no raw engine text
// reaches the hint line, and the copy has the picture's own pixels (single
// black and white pixels would blend into grey if it were rescaled).
TEST_F(BildeditorFenster, AnExportAskedForAtOnceWaitsAndKeepsEveryPixel) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  werkzeug("convert", {"-size", "120x80", "pattern:gray50", "-fill", "red", "-draw", "rectangle 50,30 69,49", "PNG24:" + (werk / "Fein.png").string()});
  const std::string fein = datei_lesen(werk / "Fein.png");
  dienst.baum().datei("/Persoenlich/Bilder/Fein.png", fein);

  Programm p(daten_.pfad(), dienst);
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Bilder')") + "doppel(zeile('Bilder'));"));
  ASSERT_NE(p.oeffnen("Fein.png", true), "");
  ASSERT_TRUE(schritt(t,
      "window.__hinweise = [];"
      "const drücken = () => {"
      "  const h = q('.office-hinweis'); if (h) window.__hinweise.push(h.textContent);"
      "  const k = knopf('📋 In Zwischenablage');"
      "  if (k && !window.__geklickt) { window.__geklickt = {gezeichnet: !!q('.bildeditor canvas')}; k.click(); }"
      "};"
      "new MutationObserver(drücken).observe(document.documentElement, {subtree: true, childList: true, characterData: true});"
      "drücken();" +
      warten_auf("text().includes('In der Zwischenablage – mit Strg+V einfügen.')")));
  EXPECT_EQ(frage(t, "return window.__geklickt;"), json({{"gezeichnet", false}})) << "clicked before the picture was drawn";
  for (const json& h : frage(t, "return [...new Set(window.__hinweise)];"))
    EXPECT_TRUE(h == "" || h == "Beim Speichern fallen Fotodaten wie Aufnahmeort und Kamera weg." ||
                h == "In der Zwischenablage – mit Strg+V einfügen.") << h.dump();
  const auto ablage = dekodiert(werkzeug("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}));
  const auto vorlage = dekodiert(fein);
  ASSERT_EQ(ablage.breite, 120u);
  ASSERT_EQ(ablage.hoehe, 80u);
  std::size_t anders = 0;
  for (std::size_t i = 0; i < vorlage.pixel.size(); ++i) anders += ablage.pixel[i] != vorlage.pixel[i];
  EXPECT_EQ(anders, 0u) << "the copy has the picture's own pixels";
}

// A clip made by ffmpeg: VP9 and Opus in WebM (also in a Matroska file), or
// H.264 and AAC in MP4, with a test picture of coloured bars.
std::string clip_machen(const fs::path& ordner, const std::string& name, int sekunden) {
  const auto p = ordner / name;
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(sekunden)};
  const std::vector<std::string> codecs =
      name.ends_with(".mp4")
          ? std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"}
          : std::vector<std::string>{"-c:v", "libvpx-vp9", "-b:v", "400k", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  args.push_back(p.string());
  werkzeug("ffmpeg", args);
  return datei_lesen(p);
}

// A wrapper named mpv: it notes its arguments, plays with Debian's mpv
// without picture or sound, and notes its exit code.
fs::path mpv_huelle(const fs::path& ordner) {
  const auto bin = ordner / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "mpv") << "#!/bin/sh\n"
                                "d=$(dirname \"$0\")\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argumente\"\n"
                                "/usr/bin/mpv --no-config --vo=null --ao=null --really-quiet \"$@\"\n"
                                "echo $? > \"$d/ende\"\n";
  fs::permissions(bin / "mpv", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  return bin;
}

// How many of the test picture's bar colours the photograph shows inside the
// player's video element.
int balkenfarben(Treiber& t) {
  const json r = frage(t, "const v = q('.player video').getBoundingClientRect();"
                          "return [Math.round(v.left * devicePixelRatio), Math.round(v.top * devicePixelRatio),"
                          "        Math.round(v.width * devicePixelRatio), Math.round(v.height * devicePixelRatio)];");
  if (!r.is_array() || r.size() != 4) {
    ADD_FAILURE() << r.dump();
    return 0;
  }
  const auto bild = dekodiert(base64_dekodieren(t.bildschirmfoto()));
  const auto x0 = r[0].get<int>(), y0 = r[1].get<int>(), b = r[2].get<int>(), h = r[3].get<int>();
  std::set<int> farben;
  for (int y = y0 + h / 8; y < y0 + h * 7 / 8; y += 4)
    for (int x = x0; x < x0 + b; x += 4) {
      const auto p = pixel(bild, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      // Saturated colours only, by which of the three channels are high.
      const int an = (p[0] > 150) | (p[1] > 150) << 1 | (p[2] > 150) << 2;
      const int aus = (p[0] < 80) | (p[1] < 80) << 1 | (p[2] < 80) << 2;
      if ((an | aus) == 7 && an != 0 && an != 7) farben.insert(an);
    }
  return static_cast<int>(farben.size());
}

const std::string VIDEO = "const v = () => q('.player video');";

class PlayerEchtesFenster : public Fenster {};

TEST_F(PlayerEchtesFenster, AWebmPlaysSeeksGoesOnResumesAndAnMkvGoesToMpv) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  auto& baum = dienst.baum();
  baum.datei("/Persoenlich/Filme/b.webm", clip_machen(werk, "b.webm", 8));
  baum.datei("/Persoenlich/Filme/a.webm", clip_machen(werk, "a.webm", 75));
  baum.datei("/Persoenlich/Filme/c.mp4", clip_machen(werk, "c.mp4", 8));
  baum.datei("/Persoenlich/Filme/film.mkv", clip_machen(werk, "film.mkv", 3));
  baum.datei("/Persoenlich/Filme/notiz.txt", "kein Film");
  dienst.medien_format("/Persoenlich/Filme/c.mp4", R"({"bekannt":true,"container":"mp4","video":[{"codec":"h264"}],"audio":[{"codec":"aac"}]})");
  const fs::path bin = mpv_huelle(werk);

  Programm p(daten_.pfad(), dienst, {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Filme')") + "doppel(zeile('Filme'));"));

  // The WebM plays in the player window: time advances, the picture is drawn.
  ASSERT_NE(p.oeffnen("a.webm"), "");
  const std::string fenster = fenster_id("Korvane Player");
  ASSERT_NE(fenster, "") << "no window titled Korvane Player";
  ASSERT_TRUE(schritt(t, VIDEO + warten_auf("v() && v().currentTime > 1.5", "", 60)))
      << frage(t, VIDEO + "return [v().readyState, v().networkState, v().paused, v().currentTime, v().error && v().error.message, v().src];").dump();
  EXPECT_EQ(frage(t, "return [...document.querySelectorAll('.playliste li')].map((l) => l.textContent);"),
            json({"a.webm", "b.webm", "c.mp4", "film.mkv"}));
  EXPECT_EQ(frage(t, "return document.title;"), "a.webm – Korvane Player");
  EXPECT_GE(balkenfarben(t), 4) << "the test picture's bars are drawn";
  foto(t, "e2e-player");

  // The right arrow key seeks ten seconds on.
  ASSERT_TRUE(schritt(t, VIDEO + "v().pause(); q('.player').focus(); return true;"));
  const double vorher = frage(t, VIDEO + "return v().currentTime;").get<double>();
  tasten(fenster, {"key", "--clearmodifiers", "Right"});
  ASSERT_TRUE(schritt(t, VIDEO + warten_auf("v().currentTime >= " + std::to_string(vorher + 9.5), "", 30)));

  // Volume and position are kept over a closed window.
  ASSERT_TRUE(schritt(t, VIDEO + "v().volume = 0.3; v().currentTime = 31; void v().play().catch(() => undefined);" +
                         warten_auf("localStorage.getItem('kv-player-pos:/Persoenlich/Filme/a.webm') === '35'")));
  p.schliessen("Korvane Player");
  ASSERT_NE(p.oeffnen("a.webm"), "");
  ASSERT_TRUE(schritt(t, VIDEO + warten_auf("v() && v().readyState >= 1 && q('.meldung').textContent === 'Fortgesetzt bei 0:35.'")));
  const json stand = frage(t, VIDEO + "return [v().currentTime, v().volume];");
  EXPECT_NEAR(stand[0].get<double>(), 35, 2) << stand.dump();
  EXPECT_NEAR(stand[1].get<double>(), 0.3, 0.001) << stand.dump();

  // At the end the next file of the list plays.
  ASSERT_TRUE(schritt(t, VIDEO + warten_auf("v().duration > 70") + "v().currentTime = v().duration - 0.5; void v().play().catch(() => undefined);" +
                         warten_auf("q('.playliste li.aktiv')?.textContent === 'b.webm' && document.title === 'b.webm – Korvane Player'") +
                         warten_auf("v() && v().currentTime > 1")));

  // H.264 with AAC plays through GStreamer's libav decoders.
  ASSERT_TRUE(schritt(t, VIDEO + "[...document.querySelectorAll('.playliste li')].find((l) => l.textContent === 'c.mp4').click();" +
                         warten_auf("document.title === 'c.mp4 – Korvane Player' && v() && v().currentTime > 1.5 && !q('.angebot')")));
  EXPECT_GE(balkenfarben(t), 4) << "the H.264 picture is drawn";
  foto(t, "e2e-player-h264");

  // A Matroska file goes to the offer; the button hands it to the mpv found on PATH.
  ASSERT_TRUE(schritt(t, "[...document.querySelectorAll('.playliste li')].find((l) => l.textContent === 'film.mkv').click();" +
                         warten_auf("q('.angebot') && knopf('▶ In mpv öffnen', q('.angebot'))")));
  EXPECT_EQ(frage(t, "return q('.angebot p').textContent;"), "„film.mkv“ kann der eingebaute Player nicht abspielen.");
  foto(t, "e2e-player-angebot");
  ASSERT_TRUE(schritt(t, "knopf('▶ In mpv öffnen', q('.angebot')).click();" + warten_auf("!q('.angebot')")));
  for (int i = 0; i < 1200 && !fs::exists(bin / "ende"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(bin / "ende")) << "the wrapper did not play to the end";
  EXPECT_EQ(datei_lesen(bin / "ende"), "0\n");
  const std::string argumente = datei_lesen(bin / "argumente");
  EXPECT_NE(argumente.find("--playlist="), std::string::npos) << argumente;
  EXPECT_EQ(argumente.find("http"), std::string::npos) << argumente;
}

// The service sends the first half of the clip and then holds the rest back,
// so a seek past that half can only be served by a new request for a range.
TEST_F(PlayerEchtesFenster, TheRightKeyPastTheFetchedHalfAsksForARange) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  const std::string clip = clip_machen(werk, "a.webm", 75);
  dienst.baum().datei("/Persoenlich/Filme/a.webm", clip);

  Programm p(daten_.pfad(), dienst);
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Filme')") + "doppel(zeile('Filme'));" + warten_auf("zeile('a.webm')")));
  kvfake::Stoerung halb;
  halb.koerper = clip;
  halb.typ = "video/webm";
  halb.stocken = 300s;
  dienst.stoerung("/api/v2/user/files", halb);
  dienst.mitschnitt_leeren();
  ASSERT_NE(p.oeffnen("a.webm"), "");
  const std::string fenster = fenster_id("Korvane Player");
  ASSERT_NE(fenster, "") << "no window titled Korvane Player";
  ASSERT_TRUE(schritt(t, VIDEO + warten_auf("v() && v().currentTime > 1.5", "", 60)));

  // Six presses of the right arrow: sixty seconds on, far past the half.
  ASSERT_TRUE(schritt(t, VIDEO + "v().pause(); q('.player').focus(); return true;"));
  const double vorher = frage(t, VIDEO + "return v().currentTime;").get<double>();
  tasten(fenster, {"key", "--clearmodifiers", "--delay", "150", "Right", "Right", "Right", "Right", "Right", "Right"});
  const std::string ziel = std::to_string(vorher + 59.5);
  EXPECT_TRUE(schritt(t, VIDEO + warten_auf("v().currentTime >= " + ziel + " && !v().seeking", "", 60) +
                         "void v().play().catch(() => undefined);" +
                         warten_auf("v().currentTime >= " + std::to_string(vorher + 62), "", 60)))
      << frage(t, VIDEO + "return [v().readyState, v().networkState, v().paused, v().currentTime, v().seeking];").dump();

  std::vector<std::string> bereiche;
  for (const auto& m : dienst.mitschnitt())
    if (m.methode == "GET" && m.pfad == "/api/v2/user/files" && m.query.count("path") && m.query.at("path") == "/Persoenlich/Filme/a.webm") {
      auto r = m.kopf.find("range");
      bereiche.push_back(r == m.kopf.end() ? "" : r->second);
    }
  ASSERT_FALSE(bereiche.empty());
  EXPECT_EQ(bereiche.front(), "") << "the first request asks for the whole file";
  const bool dahinter = std::ranges::any_of(bereiche, [&](const std::string& b) {
    unsigned long long von = 0;
    // The fetched half ends before byte size / 2: a range from there on lies past it.
    return std::sscanf(b.c_str(), "bytes=%llu-", &von) == 1 && von >= clip.size() / 2 && von < clip.size();
  });
  EXPECT_TRUE(dahinter) << "no range past the half reached the service: " << json(bereiche).dump();
}

const fs::path LAUFZEIT = fs::path(KV_SOURCE_DIR) / "ui/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";

using kvtest::sha256;

class FreistellenFenster : public Fenster {};

TEST_F(FreistellenFenster, ARedDiscOnWhiteLosesItsBackground) {
  ASSERT_TRUE(fs::exists(LAUFZEIT)) << LAUFZEIT << " is missing: npm ci in ui/ installs onnxruntime-node (a devDependency)";
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  const fs::path werk = daten_.pfad() / "werk";
  fs::create_directories(werk);
  werkzeug("/usr/bin/python3", {std::string(KV_SOURCE_DIR) + "/tests/tools/freistell_modell.py", (werk / "modell.onnx").string()});
  const std::string laufzeit = datei_lesen(LAUFZEIT), modell = datei_lesen(werk / "modell.onnx");
  dienst.client_datei("freistellen/libonnxruntime.so.1", laufzeit);
  dienst.client_datei("freistellen/freistellen-modell.onnx", modell);
  const json tabelle = json::array({{{"name", "libonnxruntime.so.1"}, {"sha256", sha256(laufzeit)}, {"groesse", laufzeit.size()}},
                                    {{"name", "freistellen-modell.onnx"}, {"sha256", sha256(modell)}, {"groesse", modell.size()}}});
  werkzeug("convert", {"-size", "200x120", "xc:white", "-fill", "red", "-draw", "circle 100,60 100,25", "PNG24:" + (werk / "Scheibe.png").string()});
  dienst.baum().datei("/Persoenlich/Bilder/Scheibe.png", datei_lesen(werk / "Scheibe.png"));

  Programm p(daten_.pfad(), dienst, {"KORVANE_FREISTELLEN_DATEIEN=" + tabelle.dump()});
  ASSERT_TRUE(p.bereit());
  Treiber& t = *p.t;
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Bilder')") + "doppel(zeile('Bilder'));"));
  ASSERT_NE(p.oeffnen("Scheibe.png", true), "");
  // Every text the hint line shows is kept.
  ASSERT_TRUE(schritt(t, EDITOR_BEREIT + warten_auf("knopf('✂ Hintergrund entfernen') && q('.office-hinweis')") +
                         "window.__kvMeldungen = [];"
                         "new MutationObserver(() => window.__kvMeldungen.push(q('.office-hinweis').textContent))"
                         "  .observe(q('.office-werkzeuge'), {subtree: true, childList: true, characterData: true});"
                         "knopf('✂ Hintergrund entfernen').click();" +
                         warten_auf("q('.office-hinweis').textContent === 'Hintergrund entfernt.'", "", 300)));
  foto(t, "e2e-freistellen");
  const json meldungen = frage(t, "return window.__kvMeldungen;");
  const std::uint64_t mb = (laufzeit.size() + modell.size() + 1048575) / 1048576;
  EXPECT_TRUE(std::ranges::any_of(meldungen, [&](const json& m) {
    return m == "Einmalig werden die Freistell-Dateien geladen (ca. " + std::to_string(mb) + " MB) …";
  })) << meldungen.dump();
  EXPECT_TRUE(std::ranges::any_of(meldungen, [](const json& m) {
    return m.get<std::string>().starts_with("Freistell-Dateien werden geladen … ") && m.get<std::string>().ends_with(" %");
  })) << meldungen.dump();
  std::vector<fs::path> geladen;
  for (const auto& e : fs::recursive_directory_iterator(daten_.pfad() / "data"))
    if (e.path().filename() == "freistellen-modell.onnx") geladen.push_back(e.path());
  ASSERT_EQ(geladen.size(), 1u);
  EXPECT_TRUE(datei_lesen(geladen[0]) == modell);

  ASSERT_TRUE(schritt(t, "knopf('💾 Speichern').click();" + warten_auf("q('.office-hinweis').textContent === 'Gespeichert.'")));
  const auto bild = dekodiert(inhalt(dienst.baum(), "/Persoenlich/Bilder/Scheibe.png"));
  ASSERT_EQ(bild.breite, 200u);
  for (auto [x, y] : {std::pair{1u, 1u}, {198u, 1u}, {1u, 118u}, {198u, 118u}}) EXPECT_EQ(pixel(bild, x, y)[3], 0) << x << "," << y;
  EXPECT_TRUE(rot(pixel(bild, 100, 60))) << "the disc stays opaque";
  EXPECT_TRUE(rot(pixel(bild, 80, 60)));
}

}  // namespace kvmedienfenster
