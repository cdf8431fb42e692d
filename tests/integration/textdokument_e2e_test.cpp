// End-to-end run of a text document in the real window against the fake
// service: a DOCX made by LibreOffice from HTML opens in the document window's
// editor, is typed into and saved, and is written as a PDF beside it; the saved
// files are read by LibreOffice, python-docx and poppler.
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "pdf_bauen.hpp"
#include "programm_lauf.hpp"

namespace {

using namespace kve2e;

// Each step sends these helpers again, because a const declared in one script call is gone in the
// next. zeile and knopf give undefined when nothing matches, so they can stand in a wait as they
// are. knopf also passes over disabled buttons: waiting for it means waiting until the button can
// be clicked. It compares the whole trimmed text, so 'Speichern' in a dialog is not mistaken for
// the tool bar's '💾 Speichern'.
const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));";

// Runs one step of page script. The added "return true" is reached only if nothing in the body
// threw, so every check in a step reports by throwing. Any other answer is recorded as a failure
// with the driver's full reply, and false is returned so that the caller's ASSERT_TRUE ends the
// test.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  // The answer is a JSON value, so it is compared with true and not just tested: an error object
  // or a null must not count as success.
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string and no error;
// the list of opened addresses in the second test relies on this before the first link has been
// opened.
std::string inhalt_von(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}
// Replaces an existing file. The temporary stream is closed at the end of the statement, so the
// bytes are on disk before a program started next reads them.
void ablegen(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The document LibreOffice makes: heading, marked runs, a red 14 pt Georgia
// run, alignments, a nested list, a table with grid widths, a 2-inch picture
// and a link.
const char* QUELLE =
    "<html><body><h1>Titel</h1><p>Normal <b>fett</b> <i>kursiv</i> <u>unter</u> "
    "<span style=\"color:#ff0000;font-size:14pt;font-family:Georgia\">Rot</span></p>"
    "<p align=\"center\">Mitte</p><p align=\"justify\">Blocksatz mit etwas mehr Text.</p>"
    "<ol><li>Eins<ol><li>Zwei</li></ol></li></ol>"
    "<table border=\"1\"><colgroup><col width=\"400\"><col width=\"500\"></colgroup><tr><td>A</td><td>B</td></tr></table>"
    "<p><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\" "
    "width=\"192\" height=\"96\"></p><p><a href=\"https://beispiel.de/\">Verweis</a></p></body></html>";

// Reads the saved DOCX as a word processor's reader would; prints one JSON object.
const char* PRUEFUNG = R"PY(
import docx, json, sys
d = docx.Document(sys.argv[1])
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
runs = [r for p in d.paragraphs for r in p.runs]
rot = [r for r in runs if r.font.color is not None and r.font.color.type is not None and str(r.font.color.rgb) == 'FF0000']
num = d.part.numbering_part.element.xml
t = d.tables[0]._tbl.tblPr.find(W + 'tblW')
print(json.dumps({
  'rot': [[r.text, r.font.size.pt * 2 if r.font.size else None, r.font.name, str(r.font.highlight_color)] for r in rot],
  'stile': [p.style.name for p in d.paragraphs],
  'ol': 'w:val="decimal"' in num,
  'tabelle': [t.get(W + 'w'), t.get(W + 'type')],
  'bilder': [s.width / 9525 for s in d.inline_shapes],
}))
)PY";

// Bericht.docx made by LibreOffice from the source above, in `arbeit`.
void docx_machen(const fs::path& arbeit) {
  // Must come first: the HTML source, the LibreOffice profile and all converted files go below
  // this folder.
  fs::create_directories(arbeit);
  ablegen(arbeit / "Bericht.html", QUELLE);
  // The profile of its own keeps the conversion apart from any LibreOffice the user has running or
  // configured. LibreOffice names the result after the input, so Bericht.html becomes Bericht.docx
  // in the same folder.
  auto lo = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(), "--convert-to",
                              "docx:MS Word 2007 XML", "--outdir", arbeit.string(), (arbeit / "Bericht.html").string()},
                             "", arbeit);
  // A fatal assertion leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(lo.status, 0) << lo.err;
}

// A one-page A4 PDF written by hand: "Handbuch" in large letters and three
// link areas across the top, each 150 points wide: a web link, a script and a file.
const std::vector<std::pair<std::string, int>> PDF_LINKS = {
    {"https://korvane.ch/hilfe", 60}, {"javascript:alert(1)", 230}, {"file:///etc/passwd", 400}};

// Builds the page's text and its link areas from the same table, so that each label lies inside
// its area. The areas run from 60 to 210, 230 to 380 and 400 to 550 points: they do not overlap
// and they end before the page width of 595.28.
std::string muster_pdf() {
  // The 48 point title in the default black is what DUNKLE_PUNKTE counts later; without it a drawn
  // page could not be told from a blank one.
  std::string inhalt = "BT /F1 48 Tf 60 700 Td (Handbuch) Tj ET\n";
  for (const auto& [url, x] : PDF_LINKS) {
    std::string text;  // the address's start, brackets escaped as a PDF string needs
    // Cutting at 18 characters can split a pair of brackets: the script address has 19, so its
    // label ends in "(1" with no closing bracket. Unescaped, that bracket would keep the PDF
    // string open past its end.
    for (char c : url.substr(0, 18)) text += c == '(' || c == ')' ? std::string("\\") + c : std::string(1, c);
    inhalt += "BT /F1 12 Tf " + std::to_string(x) + " 770 Td (" + text + ") Tj ET\n";
  }
  // The references in these objects count from 1 in the order of this list: 3 is the page, 4 the
  // font, 5 the content and 6 to 8 the link areas added below. A new object goes at the end, and a
  // fourth link also needs its entry in /Annots. The content must be complete by now, because
  // /Length is taken from its size.
  std::vector<std::string> objekte = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
      "/Annots [6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      "<< /Length " + std::to_string(inhalt.size()) + " >>\nstream\n" + inhalt + "endstream",
  };
  // The areas reach from 760 to 790 points above the bottom edge, around the labels' baseline at
  // 770. Here the address is written whole, so its brackets are balanced and need no escape in a
  // PDF string.
  for (const auto& [url, x] : PDF_LINKS)
    objekte.push_back("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " 760 " + std::to_string(x + 150) +
                      " 790] /Border [0 0 0] /A << /Type /Action /S /URI /URI (" + url + ") >> >>");
  return kvtest::pdf_aus_objekten(objekte);
}

// Script that sends the current window to a file by changing only the hash. The page is not loaded
// again, so anything an earlier line of the script put on window is still there. The arguments are
// set between single quotes as they are and must hold neither quotes nor backslashes.
std::string adresse(const std::string& bereich, const std::string& ordner, const std::string& datei) {
  return "location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: '" + bereich + "', ordner: '" + ordner +
         "', datei: '" + datei + "', neu: false}));";
}

// Page script: dark pixels on the first page's canvas, where the title is drawn.
const std::string DUNKLE_PUNKTE =
    "(() => { const c = q('.pdf-seite canvas'); if (!c || !c.width) return 0;"
    "  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let n = 0;"
    "  for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 60 && d[i + 1] < 60 && d[i + 2] < 60) n++;"
    "  return n; })()";

class Textdokument : public Fenster {};

// Prepares the three source files, opens the DOCX from the file list, edits and saves it, then
// reads the result with other programs before the PDF and the copies are made. In the editing step
// the highlight is chosen through the select's prototype setter, which passes by any value
// property set on the element itself; a change event must follow, since setting a value from
// script fires none. The 100 ms after selecting give the page time for selectionchange, which
// arrives later. The dispatched Enter has no default action, so only the page's own key handler
// can act on it.
TEST_F(Textdokument, ADocxFromLibreOfficeOpensIsTypedIntoSavedAndWrittenAsPdf) {
  // Checked before anything is started, so that a missing program fails with the package to
  // install and not with an obscure error in the middle of the run.
  for (const auto& [programm, paket] : {std::pair{"soffice", "libreoffice-writer-nogui"}, std::pair{"pdfinfo", "poppler-utils"}})
    if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  const fs::path arbeit = daten_.pfad() / "lo";
  ASSERT_NO_FATAL_FAILURE(docx_machen(arbeit));
  // HTML read as a Writer document, so the ODT is a text document and not a web page.
  auto odt = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(),
                               "--infilter=HTML (StarWriter)", "--convert-to", "odt:writer8", "--outdir", arbeit.string(), (arbeit / "Bericht.html").string()},
                              "", arbeit);
  ASSERT_EQ(odt.status, 0) << odt.err;
  // Like the ODT, this reads the Bericht.html and uses the profile that docx_machen left behind,
  // so both conversions have to come after it.
  auto rtf = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(),
                               "--infilter=HTML (StarWriter)", "--convert-to", "rtf:Rich Text Format", "--outdir", arbeit.string(),
                               (arbeit / "Bericht.html").string()},
                              "", arbeit);
  ASSERT_EQ(rtf.status, 0) << rtf.err;

  // Declared before the session and the driver, and therefore destroyed after them: the window
  // never outlives the service it talks to.
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.baum().datei("/Persoenlich/Bericht.docx", inhalt_von(arbeit / "Bericht.docx"));
  // Kept for the end of the test, where the stored original must still have exactly these bytes.
  const std::string odt_bytes = inhalt_von(arbeit / "Bericht.odt");
  dienst.baum().datei("/Persoenlich/Entwurf.odt", odt_bytes);
  const std::string rtf_bytes = inhalt_von(arbeit / "Bericht.rtf");
  dienst.baum().datei("/Persoenlich/Notiz.rtf", rtf_bytes);
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  // A step waits inside the page script, so the driver's limit has to be longer than all the waits
  // of one step together.
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  // Every click has its own wait, because the navigation appears only after the login and the file
  // row only after the folder has been listed. The double click opens the document in a second
  // window.
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                 "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                 warten_auf("perso()") + "perso().click();" + warten_auf("zeile('Bericht.docx')") + "doppel(zeile('Bericht.docx'));"));
  // The driver still stands on the first window here; its handle is needed to tell the new one
  // apart.
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  // Waits up to 600 × 50 ms = 30 s for the second window.
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u);
  // WebDriver promises no order for the handles, so the document window is the one that is not the
  // main window.
  ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));

  // The picture opens 192 pixels wide; the typed words go at the end.
  ASSERT_TRUE(schritt(t, warten_auf("q('.office-dokument h1') && q('.office-dokument img')") +
                 "const bild = q('.office-dokument img');"
                 "if (Math.round(bild.getBoundingClientRect().width) !== 192 || Math.round(bild.getBoundingClientRect().height) !== 96)"
                 "  throw new Error('picture shown ' + bild.getBoundingClientRect().width + ' × ' + bild.getBoundingClientRect().height);"
                 "const feld = q('.office-dokument'); feld.focus();"
                 // "Rot" gets the yellow highlight from the tool bar
                 "const rot = [...feld.querySelectorAll('span')].find((s) => s.textContent === 'Rot');"
                 "getSelection().selectAllChildren(rot);" +
                 warten_auf("getSelection().toString() === 'Rot' && (await new Promise((r) => setTimeout(r, 100)), true)") +
                 "const wahl = q('select[aria-label=\"Hervorhebung\"]');"
                 "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(wahl, 'FFFF00');"
                 "wahl.dispatchEvent(new Event('change', {bubbles: true}));" +
                 warten_auf("[...feld.querySelectorAll('span')].some((s) => s.textContent === 'Rot' && s.style.backgroundColor)") +
                 "feld.focus(); getSelection().selectAllChildren(feld.lastElementChild); getSelection().collapseToEnd();"
                 "feld.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
                 "document.execCommand('insertText', false, 'Getippte Worte am Ende');" +
                 warten_auf("knopf('💾 Speichern')") + "knopf('💾 Speichern').click();" +
                 warten_auf("q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')")));
  foto(t, "e2e-texteditor-de");

  // Read from the service's own tree and not from the page, so the checks below are about the
  // bytes that were really uploaded.
  const auto gespeichert = dienst.baum().inhalt("/Persoenlich/Bericht.docx");
  ASSERT_TRUE(gespeichert.has_value());
  ablegen(arbeit / "gespeichert.docx", *gespeichert);
  // LibreOffice opens the saved file again and writes its plain text to gespeichert.txt, named
  // after the input.
  auto txt = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(), "--convert-to",
                               "txt:Text (encoded):UTF8", "--outdir", arbeit.string(), (arbeit / "gespeichert.docx").string()},
                              "", arbeit);
  ASSERT_EQ(txt.status, 0) << txt.err;
  const std::string text = inhalt_von(arbeit / "gespeichert.txt");
  EXPECT_NE(text.find("Getippte Worte am Ende"), std::string::npos) << text;
  // A missing "Titel" gives npos, the largest value, and fails here. Missing typed words would
  // pass this line, which is why the line above looks for them first.
  EXPECT_LT(text.find("Titel"), text.find("Getippte Worte"));

  // The full path takes the system's interpreter, for which python-docx is installed as a package,
  // whatever python3 comes first in PATH.
  auto py = kv::testing::run({"/usr/bin/python3", "-c", PRUEFUNG, (arbeit / "gespeichert.docx").string()}, "", arbeit);
  ASSERT_EQ(py.status, 0) << "python3-docx: " << py.err;
  const auto j = json::parse(py.out);
  // Exactly one red run is expected, so a run split in two fails as well. The script doubles the
  // size: 14 pt gives 28.0. Colour, size and font must have come through from the source, while
  // the yellow was set in the editor.
  EXPECT_EQ(j["rot"], json::parse(R"J([["Rot", 28.0, "Georgia", "YELLOW (7)"]])J")) << py.out;
  EXPECT_EQ(j["stile"][0], "Heading 1") << py.out;
  // Shows only that the numbering part defines a decimal list, not which paragraphs use it.
  EXPECT_TRUE(j["ol"].get<bool>()) << py.out;
  // The type dxa means twentieths of a point. The source's columns ask for 400 + 500 = 900 pixels,
  // which at 96 per inch would be 13500 of these units; the saved table must be 9000 or less, that
  // is 450 points.
  EXPECT_EQ(j["tabelle"][1], "dxa") << py.out;
  EXPECT_LE(std::stoi(j["tabelle"][0].get<std::string>()), 9000) << py.out;
  // Must be fatal, because the next line reads the first entry.
  ASSERT_EQ(j["bilder"].size(), 1u) << py.out;
  // The script divides by 9525 because that many EMU make one pixel at 96 per inch: 2 inches are
  // 1828800 EMU and give 192. Only an upper bound is checked here; the exact size was checked in
  // the editor.
  EXPECT_LE(j["bilder"][0].get<double>(), 600.0) << py.out;

  // "As PDF": through the copy dialog beside the document; A4, standard fonts only, none embedded, the lines in order.
  ASSERT_TRUE(schritt(t, "knopf('📄 Als PDF …').click();" + warten_auf("q('.dialog input')") +
                 "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog') && document.body.textContent.includes('Als PDF gespeichert.')")));
  // The copy keeps the document's name and lies in the same folder. The step before returned only
  // once the dialog was gone and the success message stood in the page, so the file can be read
  // without waiting.
  const auto pdf = dienst.baum().inhalt("/Persoenlich/Bericht.pdf");
  ASSERT_TRUE(pdf.has_value());
  ablegen(arbeit / "Bericht.pdf", *pdf);
  auto info = kv::testing::run({"pdfinfo", (arbeit / "Bericht.pdf").string()}, "", arbeit);
  // A4 in points, in the form in which pdfinfo prints the page size.
  EXPECT_NE(info.out.find("595.28 x 841.89"), std::string::npos) << info.out;
  auto fonts = kv::testing::run({"pdffonts", (arbeit / "Bericht.pdf").string()}, "", arbeit);
  EXPECT_EQ(fonts.status, 0);
  std::istringstream zeilen(fonts.out);
  int n = 0;
  for (std::string z; std::getline(zeilen, z); ++n) {
    // The first two lines of pdffonts are the column titles and the rule below them. They still
    // count in n, which the check after the loop needs.
    if (n < 2 || z.empty()) continue;
    // name, type, encoding, then emb, sub, uni and the object number and generation
    std::istringstream teile(z);
    std::vector<std::string> w{std::istream_iterator<std::string>(teile), {}};
    ASSERT_GE(w.size(), 5u) << z;
    // Counted from the end, because a type such as "Type 1" is itself two words. In "Helvetica
    // Type 1 WinAnsi no no no 5 0" the last five words are emb, sub, uni, the object number and
    // the generation, so the fifth from the end is emb.
    EXPECT_EQ(w[w.size() - 5], "no") << "embedded: " << z;
    static const std::set<std::string> STANDARD = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica",
                                                   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",
                                                   "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats"};
    // The name must match whole, so a subset name with a prefix such as "ABCDEF+Helvetica" fails
    // too.
    EXPECT_TRUE(STANDARD.contains(w[0])) << "not a standard font: " << z;
  }
  // More than the two header lines means at least one font was listed; with an empty table the
  // loop would have checked nothing.
  EXPECT_GT(n, 2) << fonts.out;
  // The "-" sends the text to standard output, and -layout keeps it in the order in which it
  // stands on the page.
  auto pt = kv::testing::run({"pdftotext", "-layout", (arbeit / "Bericht.pdf").string(), "-"}, "", arbeit);
  // Each word is searched from the place where the one before it was found, so the order is
  // checked along with the presence. A missing word leaves the start where it was, and the words
  // after it still get a check of their own.
  std::size_t vorher = 0;
  for (const char* wort : {"Titel", "Rot", "Mitte", "Eins", "Zwei", "Verweis", "Getippte Worte am Ende"}) {
    const auto stelle = pt.out.find(wort, vorher);
    EXPECT_NE(stelle, std::string::npos) << wort << " in order in:\n" << pt.out;
    if (stelle != std::string::npos) vorher = stelle;
  }
  foto(t, "e2e-texteditor-pdf-de");

  // An ODT and an RTF show the copy hint and are saved as a DOCX beside them; they stay as they were.
  for (const auto& [datei, bytes] : {std::pair{std::string("Entwurf.odt"), odt_bytes}, std::pair{std::string("Notiz.rtf"), rtf_bytes}}) {
    // "Entwurf.odt" gives "Entwurf", and the dialog must then suggest "Entwurf.docx".
    const std::string stamm = datei.substr(0, datei.find('.'));
    // The same window goes from file to file, so the wait asks for the file name first: the hint,
    // the copy button and the text are also there for the document opened before, and would be
    // found too early when the RTF follows the ODT.
    ASSERT_TRUE(schritt(t, "location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'perso', ordner: '/Persoenlich', datei: '" + datei +
                               "', neu: false}));" +
                   warten_auf("q('.office-ort b') && q('.office-ort b').textContent === '" + datei + "' && "
                              "document.body.textContent.includes('OpenDocument/RTF: Du bearbeitest eine Kopie') && knopf('💾 Als .docx speichern …') && "
                              "q('.office-dokument') && q('.office-dokument').textContent.includes('Blocksatz mit etwas mehr Text.')") +
                   "knopf('💾 Als .docx speichern …').click();" + warten_auf("q('.dialog input') && q('.dialog input').value === '" + stamm + ".docx'") +
                   "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog') && document.body.textContent.includes('Als .docx gespeichert.')")))
        << datei;
    const auto neben = dienst.baum().inhalt("/Persoenlich/" + stamm + ".docx");
    ASSERT_TRUE(neben.has_value()) << datei;
    // A DOCX is a ZIP archive and starts with these two letters; this tells it from an ODT or RTF
    // merely stored under the new name only for the RTF, as an ODT is a ZIP as well.
    EXPECT_EQ(neben->substr(0, 2), "PK") << datei;
    // Compared with the bytes put there at the start: saving the copy must not touch the original.
    EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/" + datei), bytes) << datei;
  }
}

// Goes through one window in order: a new document is created and saved, then the archive's DOCX
// and PDF are shown in that same window, and at the end all three views are repeated in English.
// The addresses handed to the system browser are collected over the whole run, so each check on
// them also covers the steps before it.
TEST_F(Textdokument, TheArchiveShowsADocxAndAPdfReadOnlyWithTheirWebLinksAndANewTextDocumentSaves) {
  if (!platform::programm_suchen("soffice")) GTEST_FAIL() << fehlt_hinweis("soffice", "libreoffice-writer-nogui");
  const fs::path arbeit = daten_.pfad() / "lo";
  ASSERT_NO_FATAL_FAILURE(docx_machen(arbeit));
  // The system browser: a stand-in that notes each address it is given.
  const fs::path bin = daten_.pfad() / "bin", geoeffnet = daten_.pfad() / "geoeffnet.txt";
  fs::create_directories(bin);
  // Appends with >>, so the file keeps the order of the openings and shows an address twice if it
  // was opened twice.
  ablegen(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + geoeffnet.string() + "'\n");
  // Without the right to execute, the search through PATH would pass over this file and reach the
  // real program.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Reads the notes afresh on each call, which lets the loops below poll it. As long as nothing
  // has been opened the file does not exist, and the list is empty.
  auto geoeffnete = [&] {
    std::vector<std::string> z;
    std::istringstream ein(inhalt_von(geoeffnet));
    for (std::string l; std::getline(ein, l);) z.push_back(l);
    return z;
  };

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  // The archive is granted.
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", true});
  // Left empty, so the document created below is the first file in the personal area.
  dienst.baum().ordner("/Persoenlich");
  dienst.baum().datei("/Archiv/Bericht.docx", inhalt_von(arbeit / "Bericht.docx"));
  dienst.baum().datei("/Archiv/Handbuch.pdf", muster_pdf());
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  umgebung.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // "New text document" in the personal area opens the editor on an empty document.
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                 "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                 warten_auf("perso()") + "perso().click();" + warten_auf("knopf('＋ Neues Textdokument')") +
                 "knopf('＋ Neues Textdokument').click();" +
                 warten_auf("q('.dialog input') && q('.dialog input').value === 'Neues Textdokument.docx' && knopf('Anlegen')") +
                 "knopf('Anlegen').click();"));
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  // The same wait of up to 30 s as in the first test, here for the window that the new document
  // opens in.
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u);
  ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));
  // The new document must be empty and marked as not yet saved before anything is typed; otherwise
  // the text read back below would not prove where it came from.
  ASSERT_TRUE(schritt(t, warten_auf("q('.office-dokument') && q('.office-stand') && q('.office-stand').textContent.startsWith('noch nicht gespeichert')") +
                 "if (q('.office-dokument').textContent !== '') throw new Error('not empty: ' + q('.office-dokument').textContent);"
                 "const feld = q('.office-dokument'); feld.focus();"
                 "document.execCommand('insertText', false, 'Ein neuer Text');" +
                 warten_auf("knopf('💾 Speichern')") + "knopf('💾 Speichern').click();" +
                 warten_auf("q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')")));
  const auto neu = dienst.baum().inhalt("/Persoenlich/Neues Textdokument.docx");
  ASSERT_TRUE(neu.has_value());
  ablegen(arbeit / "neu.docx", *neu);
  auto py = kv::testing::run({"/usr/bin/python3", "-c", "import docx, sys; print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))",
                              (arbeit / "neu.docx").string()},
                             "", arbeit);
  ASSERT_EQ(py.status, 0) << "python3-docx: " << py.err;
  // The paragraphs are joined with '|', so this line also proves that there is exactly one: an
  // extra empty paragraph would show as a bar.
  EXPECT_EQ(py.out, "Ein neuer Text\n");

  // The archive's DOCX: read-only in the text view, its https link opened by the system browser.
  ASSERT_TRUE(schritt(t, adresse("archiv", "/Archiv", "Bericht.docx") +
                 warten_auf("q('.office-dokument h1') && q('.office-dokument h1').textContent === 'Titel' && q('.office-dokument img')") +
                 "await q('.office-dokument img').decode();"
                 "const mass = q('.office-dokument img').getBoundingClientRect();"
                 // the 2 × 1 inch picture of a square PNG keeps the document's proportion
                 "if (Math.round(mass.width) !== 192 || Math.round(mass.height) !== 96) throw new Error('picture shown ' + mass.width + ' × ' + mass.height);"
                 "if (q('.office-dokument').isContentEditable) throw new Error('the view is editable');"
                 "if (knopf('💾 Speichern')) throw new Error('the view has a save button');"
                 "if (!q('.office-stand') || q('.office-stand').textContent !== 'nur Ansicht') throw new Error('no view-only mark');"
                 "if (!document.body.textContent.includes('Archiv – nur Ansicht')) throw new Error('no archive bar');"
                 "const vorher = location.href;"
                 "q('.office-dokument a[href=\"https://beispiel.de/\"]').click();"
                 "await new Promise((r) => setTimeout(r, 300));"
                 "if (location.href !== vorher) throw new Error('the window went to ' + location.href);"));
  for (int i = 0; i < 100 && geoeffnete().empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(geoeffnete(), std::vector<std::string>{"https://beispiel.de/"});
  foto(t, "e2e-textansicht-de");

  // The archive's PDF: pdf.js in the module worker of the build draws the page; only the web link is an area,
  // and a click where the script or the file link lies opens nothing.
  const std::string worker_merken =
      "window.__kvWorker = []; const W = window.Worker;"
      "window.Worker = class extends W { constructor(u, o) { super(u, o); window.__kvWorker.push([String(u), o && o.type]); } };";
  // Used for both languages. The count of dark pixels shows that the title was really drawn.
  // worker_merken has to run earlier in the same script, before pdf.js starts its worker, or the
  // list stays empty. pdf.js sets the global pdfjsWorker when its worker code is loaded into the
  // page itself, so this must be undefined. The list of areas is compared whole: the script and
  // the file link must not appear in it.
  const std::string pdf_pruefen =
      // The link areas come with the page's annotations, which can follow the drawing.
      warten_auf("q('.pdf-seite canvas') && " + DUNKLE_PUNKTE + " > 500 && document.querySelector('a.pdf-link')", "", 60) +
      "if (!window.__kvWorker.some(([u, typ]) => /\\/assets\\/pdf\\.worker\\.min-[\\w-]+\\.mjs$/.test(u) && typ === 'module'))"
      "  throw new Error('no pdf.js module worker: ' + JSON.stringify(window.__kvWorker));"
      "if (typeof globalThis.pdfjsWorker !== 'undefined') throw new Error('pdf.js ran on the page thread');"
      "const hrefs = [...document.querySelectorAll('a.pdf-link')].map((a) => a.getAttribute('href'));"
      "if (JSON.stringify(hrefs) !== JSON.stringify(['https://korvane.ch/hilfe'])) throw new Error('link areas ' + JSON.stringify(hrefs));";
  // The clicks go to the middle of the two areas that must not exist. PDF counts from the bottom
  // left and the page from the top left: for x = 230 the point is 305 / 595.28 = 0.51 of the width
  // and (841.89 - 775) / 841.89 = 0.08 of the height from the top. elementFromPoint hands the
  // click to whatever lies there. The middle click on the web link must open nothing either, and
  // the 500 ms let an unwanted opening be noted before the real click.
  ASSERT_TRUE(schritt(t, worker_merken + adresse("archiv", "/Archiv", "Handbuch.pdf") + pdf_pruefen +
                 "if (q('.pdf-seitenzahl').textContent !== 'Seite 1') throw new Error(q('.pdf-seitenzahl').textContent);"
                 "const vorher = location.href;"
                 "const flaeche = q('.pdf-flaeche').getBoundingClientRect();"
                 "for (const x of [230, 400]) {"
                 "  const px = flaeche.left + ((x + 75) / 595.28) * flaeche.width, py = flaeche.top + ((841.89 - 775) / 841.89) * flaeche.height;"
                 "  const ziel = document.elementFromPoint(px, py);"
                 "  ziel.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, clientX: px, clientY: py, button: 0}));"
                 "}"
                 "q('a.pdf-link').dispatchEvent(new MouseEvent('auxclick', {bubbles: true, cancelable: true, button: 1}));"
                 "await new Promise((r) => setTimeout(r, 500));"
                 "q('a.pdf-link').click();"
                 "await new Promise((r) => setTimeout(r, 300));"
                 "if (location.href !== vorher) throw new Error('the window went to ' + location.href);"));
  // One entry for each real click, in the order of the clicks: first the link in the DOCX, then
  // the one in the PDF.
  const std::vector<std::string> erwartet = {"https://beispiel.de/", "https://korvane.ch/hilfe"};
  for (int i = 0; i < 100 && geoeffnete().size() < 2; ++i) std::this_thread::sleep_for(50ms);
  // The loop stops at the second entry; this pause gives a surplus third one the time to arrive
  // and fail the comparison.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(geoeffnete(), erwartet);
  foto(t, "e2e-pdfansicht-de");

  // The same views and the editor in English, after the window is loaded again on the text view.
  ASSERT_TRUE(schritt(t, adresse("archiv", "/Archiv", "Bericht.docx") + warten_auf("q('.office-dokument h1')") +
                 "localStorage.setItem('kv-sprache', 'en'); setTimeout(() => location.reload(), 50);"));
  // The reload was put off by 50 ms so that the script could still answer. This pause keeps the
  // next step from starting in the old page, where it would be cut off.
  std::this_thread::sleep_for(1s);
  // The hash survives the reload, so the same document opens again, now with the language taken
  // from localStorage.
  ASSERT_TRUE(schritt(t, warten_auf("document.documentElement.lang === 'en' && q('.office-dokument h1') && q('.office-stand') && "
                                    "q('.office-stand').textContent === 'view only' && document.body.textContent.includes('Archive – view only')")));
  foto(t, "e2e-textansicht-en");
  // The reload dropped the replaced Worker class together with its list, so worker_merken has to
  // run again before the PDF is opened.
  ASSERT_TRUE(schritt(t, worker_merken + adresse("archiv", "/Archiv", "Handbuch.pdf") + pdf_pruefen +
                 "if (q('.pdf-seitenzahl').textContent !== 'Page 1') throw new Error(q('.pdf-seitenzahl').textContent);"));
  foto(t, "e2e-pdfansicht-en");
  // Opens the document saved at the start of this test: its text has to come back from the service
  // into an editor that offers saving.
  ASSERT_TRUE(schritt(t, adresse("perso", "/Persoenlich", "Neues Textdokument.docx") +
                 warten_auf("knopf('💾 Save') && q('.office-dokument') && q('.office-dokument').textContent === 'Ein neuer Text'")));
  foto(t, "e2e-texteditor-en");
  // Nothing was clicked in the English views, so the list must be the same as before; merely
  // showing a document opens no address.
  EXPECT_EQ(geoeffnete(), erwartet);
}

}  // namespace
