// End-to-end runs of the PDF editor in the real window against the fake
// service, on PDFs LibreOffice makes: text, a highlight on a turned page and
// a drawn signature saved and read back by poppler; page operations checked
// with pdfinfo and qpdf; a LibreOffice form filled and saved fixed.
#include <fstream>
#include <iterator>
#include <sstream>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

namespace pdfeditor_e2e {

using namespace kve2e;

// Page helpers: `maus` sends a mouse event to the layer of page `n` at a
// point given in page points (the editor's zoom is 1.2).
const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => (k.textContent.trim() === text || k.title === text) && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
    "const ebene = (n) => q(`.pdfedit-ebene[data-seite=\"${n}\"]`);"
    "const maus = (n, art, x, y) => { const e = ebene(n); e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
    "  e.dispatchEvent(new MouseEvent(art, {bubbles: true, cancelable: true, button: 0, buttons: art === 'mouseup' ? 0 : 1, clientX: r.left + x * 1.2, clientY: r.top + y * 1.2})); };"
    "const ziehen = (n, [x1, y1], [x2, y2]) => { maus(n, 'mousedown', x1, y1); for (let i = 1; i <= 8; i++) maus(n, 'mousemove', x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8); maus(n, 'mouseup', x2, y2); };"
    "const seiten = () => document.querySelectorAll('select[aria-label=\"Seite\"] option').length;"
    "const frei = () => knopf('↻ Drehen') !== undefined;"
    "const wahl = (el, v) => { Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, v); el.dispatchEvent(new Event('change', {bubbles: true})); };";

// Runs one script in the page, with the helpers put in front each time, so a step needs nothing
// from an earlier one but the state of the page. The added `return true` is reached only when the
// whole body ran through. Any other reply counts as a failure, and the full reply goes into the
// test log. The false result lets the caller's ASSERT_TRUE stop the test there.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Reads in binary so that PDF and pixel bytes stay as they are. A file that cannot be opened gives
// an empty string.
std::string inhalt_von(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}
// The stream is a temporary and closes at the end of the statement, so the content is on disk
// before the next program is started on it.
void ablegen(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A page as pdftoppm renders it at 72 dpi: one pixel per point of the crop box, rotation applied.
struct Bild {
  // Width and height in pixels. Both stay 0 when rendering failed, so loops over the picture do
  // nothing.
  int b = 0, h = 0;
  // Three bytes per pixel, row after row from the top left.
  std::string rgb;
  // Calls `test` with red, green and blue of one pixel. In a picture 842 wide, pixel (100, 100)
  // starts at byte (100 * 842 + 100) * 3 = 252900. The cast matters because char may be signed,
  // and a value such as 230 would then arrive negative. The caller must keep x and y inside the
  // picture.
  bool passt(int x, int y, auto&& test) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * b + x) * 3;
    return test(p[0], p[1], p[2]);
  }
};
// Returns an empty Bild when pdftoppm fails or its file cannot be used, so callers check the width
// before they trust a position.
Bild gerendert(const fs::path& pdf, int seite, const fs::path& ordner) {
  const fs::path stamm = ordner / ("seite" + std::to_string(seite));
  // With -singlefile the output is named just stem plus ".ppm", with no page number to work out.
  auto r = kv::testing::run({"pdftoppm", "-cropbox", "-r", "72", "-f", std::to_string(seite), "-l", std::to_string(seite), "-singlefile", pdf.string(), stamm.string()}, "", ordner);
  Bild bild;
  if (r.status != 0) return bild;
  std::istringstream ein(inhalt_von(stamm.string() + ".ppm"));
  std::string art;
  int maximum = 0;
  // A PPM header is text: the format mark, width, height and the highest colour value.
  ein >> art >> bild.b >> bild.h >> maximum;
  // Exactly one whitespace byte separates the header from the pixels. Leaving it in would shift
  // every colour by one byte, and skipping whitespace with >> could swallow pixels that happen to
  // have such a value.
  ein.get();
  bild.rgb.assign(std::istreambuf_iterator<char>(ein), {});
  // Another format or too few bytes resets the size, so `passt` is not led past the end of the
  // data.
  if (art != "P6" || bild.rgb.size() < static_cast<std::size_t>(bild.b) * bild.h * 3) bild.b = bild.h = 0;
  return bild;
}
// Bounding box {x, y, b, h} of the matching pixels; b is 0 when none match.
std::array<int, 4> kasten(const Bild& bild, auto&& test) {
  // The start values lie outside the picture on the far side, so the first match replaces all
  // four. x1 and y1 are exclusive edges.
  int x0 = bild.b, y0 = bild.h, x1 = -1, y1 = -1;
  for (int y = 0; y < bild.h; ++y)
    for (int x = 0; x < bild.b; ++x)
      if (bild.passt(x, y, test)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  // Matches in columns 100 to 299 leave x0 = 100 and x1 = 300, a width of 200. Without a match x1
  // is still -1, and the box is all zeros.
  return x1 < 0 ? std::array{0, 0, 0, 0} : std::array{x0, y0, x1 - x0, y1 - y0};
}

// Writes the HTML into the work folder, lets LibreOffice Writer convert it there and returns the
// bytes of the PDF. The file also stays as name.pdf for tools that need a path.
std::string lo_pdf(const fs::path& arbeit, const std::string& name, const std::string& html) {
  ablegen(arbeit / (name + ".html"), html);
  // The profile of its own keeps this run apart from the user's LibreOffice settings and from an
  // instance already running.
  auto r = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(), "--infilter=HTML (StarWriter)",
                             "--convert-to", "pdf:writer_pdf_Export", "--outdir", arbeit.string(), (arbeit / (name + ".html")).string()},
                            "", arbeit);
  // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
  // recorded and the run goes on with what could be read.
  EXPECT_EQ(r.status, 0) << r.err;
  return inhalt_von(arbeit / (name + ".pdf"));
}

// Fixture for both tests: `vorbereiten` first, then `starten`. Their fatal assertions leave only
// the helper itself, so a test has to look at HasFatalFailure() after each call before it uses the
// members.
class PdfEditorFenster : public Fenster {
 protected:
  void vorbereiten() {
    // pdftotext and pdftoppm are not looked up by themselves, since they come with pdfinfo in
    // poppler-utils.
    for (const auto& [programm, paket] : {std::pair{"soffice", "libreoffice-writer-nogui"}, std::pair{"pdfinfo", "poppler-utils"}, std::pair{"qpdf", "qpdf"}})
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    // Has to be set before `lo_pdf` and `pruefen` are used, as both write here.
    arbeit_ = daten_.pfad() / "lo";
    fs::create_directories(arbeit_);
  }
  // The fake service holding `bytes` as `datei` of the personal area, the
  // program signed in, and `datei` open in the document window.
  void starten(const std::string& datei, const std::string& bytes) {
    // The service and the session must exist before the driver, because the environment of the
    // program is built from both.
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
    dienst_->baum().datei("/Persoenlich/" + datei, bytes);
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(*dienst_, *sitzung_));
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    // The steps wait inside the page for rendering and saving, so the limit for one script has to
    // outlast these waits.
    ASSERT_TRUE(t_->skript_zeitlimit(600s));
    oeffnen(*t_, datei);
  }
  // Signs in, opens the personal area and `datei` in the document window, and switches to it.
  void oeffnen(Treiber& t, const std::string& datei) {
    // Dumping the name as JSON turns it into a quoted JavaScript string, so quotes or backslashes
    // in it cannot break the script.
    ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                           "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                           warten_auf("perso()") + "perso().click();" + warten_auf("zeile(" + json(datei).dump() + ")") + "doppel(zeile(" + json(datei).dump() + "));"));
    // Taken before the second window is looked for, to tell the two apart later.
    const std::string haupt = t.fenster_griff();
    std::vector<std::string> griffe;
    // Opening the document window takes a while, so the handles are polled up to 600 times at 50
    // ms, about 30 seconds.
    for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
    ASSERT_EQ(griffe.size(), 2u);
    // The order of the handles is not relied on: the one that is not the main window is chosen.
    // Later scripts then run in the document window.
    ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));
  }
  // Stores the bytes as a file, has qpdf check the structure and returns the path for the next
  // tool. qpdf ends with a code other than 0 for warnings too, so these also fail the test.
  std::string pruefen(const std::string& name, const std::string& bytes) {
    ablegen(arbeit_ / name, bytes);
    auto r = kv::testing::run({"qpdf", "--check", (arbeit_ / name).string()}, "", arbeit_);
    EXPECT_EQ(r.status, 0) << "qpdf --check " << name << ":\n" << r.out << r.err;
    return (arbeit_ / name).string();
  }
  fs::path arbeit_;
  // Members are destroyed in reverse order, so the driver goes first, then the session, and the
  // service last.
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
};

// Follows the edits through the window to the saved bytes. The first save is checked by text and
// by the colours of the rendered page, the second by page count, rotations and text. Page 2 is
// turned beforehand, so a mix-up of shown and stored coordinates would move the highlight or the
// signature.
TEST_F(PdfEditorFenster, TextHighlightAndSignatureOnATurnedPageAreSavedWhereTheyShowedAndPageOperationsReachTheFile) {
  vorbereiten();
  if (HasFatalFailure()) return;
  // The forced page break gives exactly two pages, and the later page counts build on that.
  const std::string zwei = lo_pdf(arbeit_, "Zwei",
                                  "<html><body><h1>Seite Eins</h1><p>Erster Absatz.</p>"
                                  "<h1 style=\"page-break-before: always\">Seite Zwei</h1><p>Zweiter Absatz.</p></body></html>");
  // Adds 90 degrees to page 2 alone. As qpdf does it, the editor meets a rotation it did not write
  // itself.
  auto drehen = kv::testing::run({"qpdf", "--rotate=+90:2", (arbeit_ / "Zwei.pdf").string(), (arbeit_ / "Gedreht.pdf").string()}, "", arbeit_);
  ASSERT_EQ(drehen.status, 0) << drehen.err;

  starten("Gedreht.pdf", inhalt_von(arbeit_ / "Gedreht.pdf"));
  if (HasFatalFailure()) return;
  Treiber& t = *t_;
  kvfake::FakeDienst& dienst = *dienst_;

  // The text on page 1; a highlight and the signature on the turned page 2 (shown 842 × 595).
  ASSERT_TRUE(schritt(t, warten_auf("ebene(2) && frei()") +
                         "maus(1, 'mousedown', 72, 300); maus(1, 'mouseup', 72, 300);" + warten_auf("q('textarea')") +
                         "const feld = q('textarea');"
                         "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(feld, 'Korvane Vermerk');"
                         "feld.dispatchEvent(new Event('input', {bubbles: true}));" +
                         warten_auf("q('textarea').value === 'Korvane Vermerk'") +
                         "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));" + warten_auf("!q('textarea') && q('.pdfedit-text')") +
                         "knopf('Markieren (Leuchtstift)').click();" + warten_auf("q('[aria-pressed=\"true\"][title=\"Markieren (Leuchtstift)\"]')") +
                         "ziehen(2, [100, 100], [300, 160]);" + warten_auf("q('.pdfedit-ebene[data-seite=\"2\"] rect[fill-opacity]')") +
                         "knopf('Unterschrift zeichnen und platzieren').click();" + warten_auf("q('.pdfedit-unterschrift canvas')") +
                         "const pad = q('.pdfedit-unterschrift canvas'); const r = pad.getBoundingClientRect();"
                         "const stift = (art, x) => pad.dispatchEvent(new MouseEvent(art, {bubbles: true, button: 0, clientX: r.left + x, clientY: r.top + 60}));"
                         "stift('mousedown', 20); for (let x = 40; x <= 300; x += 20) stift('mousemove', x); stift('mouseup', 300);"
                         "knopf('Übernehmen').click();" +
                         warten_auf("document.body.textContent.includes('Jetzt auf die Seite klicken, um die Unterschrift zu platzieren.')") +
                         "maus(2, 'mousedown', 300, 300); maus(2, 'mouseup', 300, 300);" + warten_auf("q('.pdfedit-ebene[data-seite=\"2\"] image')")));
  foto(t, "e2e-pdfeditor-de");
  // Waiting for the message makes sure the upload is done before the service's copy is read below.
  ASSERT_TRUE(schritt(t, "knopf('💾 Speichern').click();" + warten_auf("document.body.textContent.includes('Gespeichert.')")));

  // Read from the service's own tree, so the checks cover what arrived there and not what the
  // window shows.
  auto gespeichert = dienst.baum().inhalt("/Persoenlich/Gedreht.pdf");
  ASSERT_TRUE(gespeichert.has_value());
  const std::string datei = pruefen("gespeichert.pdf", *gespeichert);
  auto text = kv::testing::run({"pdftotext", datei, "-"}, "", arbeit_);
  EXPECT_NE(text.out.find("Korvane Vermerk"), std::string::npos) << text.out;
  const Bild bild = gerendert(datei, 2, arbeit_);
  // An upright page of 595 × 842 points becomes 842 wide once turned. The positions below mean
  // nothing otherwise, so the test stops here.
  ASSERT_EQ(bild.b, 842) << "the turned page renders landscape";
  // White paper has a blue value of 255 and is ruled out by b < 200.
  const auto gelb = kasten(bild, [](int r, int g, int b) { return r > 230 && g > 220 && b < 200; });
  // The drag went from (100, 100) to (300, 160), which makes a box 200 wide and 60 high. At 72 dpi
  // a point is a pixel, so the numbers compare directly.
  const std::array<int, 4> soll{100, 100, 200, 60};
  for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(gelb[i] - soll[i]), 2) << "highlight " << i << ": " << ::testing::PrintToString(gelb);
  // The pad's stroke (320 × 120 pad shown 200 wide around the click) on line 60 of the pad.
  const auto blau = kasten(bild, [](int r, int g, int b) { return b > r + 30 && b > g + 20 && r < 140; });
  // Centred on the click at x = 300, the pad begins at 200. The stroke starts at 20 of 320, which
  // is 20 * 200 / 320 = 12 in whole numbers, so 212 is expected.
  EXPECT_LE(std::abs(blau[0] - (200 + 20 * 200 / 320)), 2) << ::testing::PrintToString(blau);
  EXPECT_LE(std::abs(blau[1] + blau[3] / 2 - 300), 2) << ::testing::PrintToString(blau);
  // The stroke runs from 20 to 300 on the pad, and 280 * 200 / 320 = 175 pixels.
  EXPECT_LE(std::abs(blau[2] - 280 * 200 / 320), 3) << ::testing::PrintToString(blau);

  // Page 2 duplicated and the copy turned on; page 1 deleted; a LibreOffice PDF inserted after the new page 1.
  ablegen(arbeit_ / "Anhang.pdf", zwei);
  // Each click waits for its effect before the next. The copy has to be selected as page 3 before
  // the turn, or the turn would hit another page. The rotations go from 0, 90 over 0, 90, 90 and
  // 0, 90, 180 to 90, 180 after the deletion.
  ASSERT_TRUE(schritt(t, warten_auf("frei() && seiten() === 2") + "wahl(q('select[aria-label=\"Seite\"]'), '2');" + warten_auf("q('select[aria-label=\"Seite\"]').value === '2'") +
                         "knopf('⧉ Duplizieren').click();" + warten_auf("frei() && seiten() === 3 && q('select[aria-label=\"Seite\"]').value === '3'") +
                         // The turned document is shown anew: its pages replace the canvases seen before the click.
                         "const vorher = q('.pdf-seite canvas'); knopf('↻ Drehen').click();" +
                         warten_auf("frei() && document.querySelectorAll('.pdf-seite canvas').length === 3 && q('.pdf-seite canvas') !== vorher") +
                         "wahl(q('select[aria-label=\"Seite\"]'), '1');" + warten_auf("q('select[aria-label=\"Seite\"]').value === '1'") +
                         "knopf('🗑 Löschen').click();" + warten_auf("frei() && seiten() === 2")));
  // Page scripts may not put a path into a file input, so the driver does it.
  ASSERT_TRUE(t.datei_waehlen("input[aria-label=\"PDF wählen\"]", (arbeit_ / "Anhang.pdf").string()));
  // `knopf` skips disabled buttons, so its finding no save button shows that nothing is left to
  // save. The message alone might still be the one from the first save.
  ASSERT_TRUE(schritt(t, warten_auf("document.body.textContent.includes('2 Seite(n) aus „Anhang.pdf“ eingefügt.') && frei() && seiten() === 4") +
                         "knopf('💾 Speichern').click();" + warten_auf("document.body.textContent.includes('Gespeichert.') && !knopf('💾 Speichern')")));
  // Fetched again, since the earlier value holds the bytes of the first save.
  gespeichert = dienst.baum().inhalt("/Persoenlich/Gedreht.pdf");
  ASSERT_TRUE(gespeichert.has_value());
  const std::string seiten = pruefen("seiten.pdf", *gespeichert);
  auto info = kv::testing::run({"pdfinfo", "-f", "1", "-l", "4", seiten}, "", arbeit_);
  EXPECT_NE(info.out.find("Pages:           4"), std::string::npos) << info.out;
  // "Page    1 rot:   90": page number and rotation of every page.
  std::vector<std::pair<int, int>> drehungen;
  std::istringstream zeilen(info.out);
  for (std::string z; std::getline(zeilen, z);) {
    std::istringstream w(z);
    std::string page, rot;
    int n = 0, d = 0;
    // A line such as "Page 1 size: 595 x 842" also reads as word, number, word, number, and only
    // the check for "rot:" keeps it out. The "Pages:" line has too few parts.
    if (w >> page >> n >> rot >> d && page == "Page" && rot == "rot:") drehungen.emplace_back(n, d);
  }
  // Page 1 is the old page 2 with its 90 degrees, pages 2 and 3 are the inserted ones, and page 4
  // is the copy with 90 + 90 = 180.
  EXPECT_EQ(drehungen, (std::vector<std::pair<int, int>>{{1, 90}, {2, 0}, {3, 0}, {4, 180}})) << info.out;
  auto alle = kv::testing::run({"pdftotext", seiten, "-"}, "", arbeit_);
  // The original page with this heading was deleted, so the text can only come from the inserted
  // file.
  EXPECT_NE(alle.out.find("Seite Eins"), std::string::npos) << alle.out;
}

// Fills a text field and a checkbox, takes the values over, ticks the fixing option and saves. The
// result must still show the name as text while its list of form fields is empty.
TEST_F(PdfEditorFenster, ALibreOfficeFormFilledTakenOverAndSavedFixedKeepsTheValuesAndNoField) {
  vorbereiten();
  if (HasFatalFailure()) return;
  const std::string antrag = lo_pdf(arbeit_, "Antrag",
                                    "<html><body><p>Antrag</p><form><p>Name: <input type=\"text\" name=\"Name\" size=\"30\"></p>"
                                    "<p><input type=\"checkbox\" name=\"Einverstanden\"> Einverstanden</p></form></body></html>");
  starten("Antrag.pdf", antrag);
  if (HasFatalFailure()) return;
  Treiber& t = *t_;
  kvfake::FakeDienst& dienst = *dienst_;
  // The text field is found as the input without a type attribute, which sets it apart from the
  // checkboxes. The values are taken over first, and fixing is ticked only after the page has
  // confirmed that.
  ASSERT_TRUE(schritt(t, warten_auf("frei() && q('.pdfedit-formular input:not([type])')") +
                         "setzen(q('.pdfedit-formular input:not([type])'), 'Anna Muster');"
                         "const kasten = [...document.querySelectorAll('.pdfedit-formular label')].find((l) => l.textContent === 'Einverstanden').querySelector('input');"
                         "kasten.click();" + warten_auf("kasten.checked") +
                         "knopf('Formular übernehmen').click();" + warten_auf("document.body.textContent.includes('Formular übernommen.') && frei()") +
                         "const fix = [...document.querySelectorAll('.pdfedit-formular label')].find((l) => l.textContent.includes('Formular fixieren')).querySelector('input');"
                         "fix.click();" + warten_auf("fix.checked") +
                         "knopf('💾 Speichern').click();" + warten_auf("document.body.textContent.includes('Gespeichert.')")));
  foto(t, "e2e-pdfeditor-formular-de");
  // The same window in English, reloaded on the saved file.
  ASSERT_TRUE(schritt(t, "localStorage.setItem('kv-sprache', 'en'); setTimeout(() => location.reload(), 50);"));
  // The reload is put off by 50 ms so that the script before can still return its answer. This
  // pause keeps the next script from starting in the page that is about to go.
  std::this_thread::sleep_for(1s);
  // No active save button and one canvas mean the saved file is loaded unchanged. The highlight is
  // made for the picture only and is not saved.
  ASSERT_TRUE(schritt(t, warten_auf("knopf('↻ Rotate') && knopf('💾 Save') === undefined && document.querySelectorAll('.pdf-seite canvas').length === 1") +
                         "knopf('Highlight (marker)').click();" + warten_auf("q('[aria-pressed=\"true\"][title=\"Highlight (marker)\"]')") + "ziehen(1, [60, 60], [300, 90]);" + warten_auf("q('rect[fill-opacity]') && knopf('💾 Save')") + "q('.pdf-ansicht').scrollTop = 0;"));
  foto(t, "e2e-pdfeditor-en");
  // Still the bytes of the save above, without the highlight.
  const auto gespeichert = dienst.baum().inhalt("/Persoenlich/Antrag.pdf");
  ASSERT_TRUE(gespeichert.has_value());
  const std::string datei = pruefen("formular.pdf", *gespeichert);
  auto text = kv::testing::run({"pdftotext", datei, "-"}, "", arbeit_);
  EXPECT_NE(text.out.find("Anna Muster"), std::string::npos) << text.out;
  auto felder = kv::testing::run({"qpdf", "--json", "--json-key=acroform", datei}, "", arbeit_);
  ASSERT_EQ(felder.status, 0) << felder.err;
  // Together with the text found above, an empty list shows that the name now belongs to the page
  // itself.
  EXPECT_EQ(json::parse(felder.out)["acroform"]["fields"].size(), 0u) << felder.out;
}

}  // namespace pdfeditor_e2e
