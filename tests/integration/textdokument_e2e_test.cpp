// End-to-end run of a text document in the real window against the fake
// service: a DOCX made by LibreOffice from HTML opens in the document window's
// editor, is typed into and saved, and is written as a PDF beside it; the saved
// files are read by LibreOffice, python-docx and poppler.
#include <fstream>
#include <iterator>
#include <sstream>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

namespace {

using namespace kve2e;

const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));";

bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

std::string inhalt_von(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}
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

class Textdokument : public Fenster {};

TEST_F(Textdokument, ADocxFromLibreOfficeOpensIsTypedIntoSavedAndWrittenAsPdf) {
  for (const auto& [programm, paket] : {std::pair{"soffice", "libreoffice-writer-nogui"}, std::pair{"pdfinfo", "poppler-utils"}})
    if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  const fs::path arbeit = daten_.pfad() / "lo";
  fs::create_directories(arbeit);
  ablegen(arbeit / "Bericht.html", QUELLE);
  auto lo = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(), "--convert-to",
                              "docx:MS Word 2007 XML", "--outdir", arbeit.string(), (arbeit / "Bericht.html").string()},
                             "", arbeit);
  ASSERT_EQ(lo.status, 0) << lo.err;
  // HTML read as a Writer document, so the ODT is a text document and not a web page.
  auto odt = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(),
                               "--infilter=HTML (StarWriter)", "--convert-to", "odt:writer8", "--outdir", arbeit.string(), (arbeit / "Bericht.html").string()},
                              "", arbeit);
  ASSERT_EQ(odt.status, 0) << odt.err;

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.baum().datei("/Persoenlich/Bericht.docx", inhalt_von(arbeit / "Bericht.docx"));
  const std::string odt_bytes = inhalt_von(arbeit / "Bericht.odt");
  dienst.baum().datei("/Persoenlich/Entwurf.odt", odt_bytes);
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                 "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                 warten_auf("perso()") + "perso().click();" + warten_auf("zeile('Bericht.docx')") + "doppel(zeile('Bericht.docx'));"));
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u);
  ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));

  // The picture opens 192 pixels wide; the typed words go at the end.
  ASSERT_TRUE(schritt(t, warten_auf("q('.office-dokument h1') && q('.office-dokument img')") +
                 "const bild = q('.office-dokument img');"
                 "if (Math.round(bild.getBoundingClientRect().width) !== 192) throw new Error('picture shown ' + bild.getBoundingClientRect().width + ' wide');"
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

  const auto gespeichert = dienst.baum().inhalt("/Persoenlich/Bericht.docx");
  ASSERT_TRUE(gespeichert.has_value());
  ablegen(arbeit / "gespeichert.docx", *gespeichert);
  auto txt = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit / "profil").string(), "--convert-to",
                               "txt:Text (encoded):UTF8", "--outdir", arbeit.string(), (arbeit / "gespeichert.docx").string()},
                              "", arbeit);
  ASSERT_EQ(txt.status, 0) << txt.err;
  const std::string text = inhalt_von(arbeit / "gespeichert.txt");
  EXPECT_NE(text.find("Getippte Worte am Ende"), std::string::npos) << text;
  EXPECT_LT(text.find("Titel"), text.find("Getippte Worte"));

  auto py = kv::testing::run({"/usr/bin/python3", "-c", PRUEFUNG, (arbeit / "gespeichert.docx").string()}, "", arbeit);
  ASSERT_EQ(py.status, 0) << "python3-docx: " << py.err;
  const auto j = json::parse(py.out);
  EXPECT_EQ(j["rot"], json::parse(R"J([["Rot", 28.0, "Georgia", "YELLOW (7)"]])J")) << py.out;
  EXPECT_EQ(j["stile"][0], "Heading 1") << py.out;
  EXPECT_TRUE(j["ol"].get<bool>()) << py.out;
  EXPECT_EQ(j["tabelle"][1], "dxa") << py.out;
  EXPECT_LE(std::stoi(j["tabelle"][0].get<std::string>()), 9000) << py.out;
  ASSERT_EQ(j["bilder"].size(), 1u) << py.out;
  EXPECT_LE(j["bilder"][0].get<double>(), 600.0) << py.out;

  // "As PDF": through the copy dialog beside the document; A4, standard fonts only, none embedded, the lines in order.
  ASSERT_TRUE(schritt(t, "knopf('📄 Als PDF …').click();" + warten_auf("q('.dialog input')") +
                 "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog') && document.body.textContent.includes('Als PDF gespeichert.')")));
  const auto pdf = dienst.baum().inhalt("/Persoenlich/Bericht.pdf");
  ASSERT_TRUE(pdf.has_value());
  ablegen(arbeit / "Bericht.pdf", *pdf);
  auto info = kv::testing::run({"pdfinfo", (arbeit / "Bericht.pdf").string()}, "", arbeit);
  EXPECT_NE(info.out.find("595.28 x 841.89"), std::string::npos) << info.out;
  auto fonts = kv::testing::run({"pdffonts", (arbeit / "Bericht.pdf").string()}, "", arbeit);
  EXPECT_EQ(fonts.status, 0);
  std::istringstream zeilen(fonts.out);
  int n = 0;
  for (std::string z; std::getline(zeilen, z); ++n) {
    if (n < 2 || z.empty()) continue;
    // name, type, encoding, then emb, sub, uni and the object number and generation
    std::istringstream teile(z);
    std::vector<std::string> w{std::istream_iterator<std::string>(teile), {}};
    ASSERT_GE(w.size(), 5u) << z;
    EXPECT_EQ(w[w.size() - 5], "no") << "embedded: " << z;
  }
  EXPECT_GT(n, 2) << fonts.out;
  auto pt = kv::testing::run({"pdftotext", "-layout", (arbeit / "Bericht.pdf").string(), "-"}, "", arbeit);
  std::size_t vorher = 0;
  for (const char* wort : {"Titel", "Rot", "Mitte", "Eins", "Zwei", "Verweis", "Getippte Worte am Ende"}) {
    const auto stelle = pt.out.find(wort, vorher);
    EXPECT_NE(stelle, std::string::npos) << wort << " in order in:\n" << pt.out;
    if (stelle != std::string::npos) vorher = stelle;
  }
  foto(t, "e2e-texteditor-pdf-de");

  // An ODT shows the copy hint and is saved as a DOCX beside it; the ODT stays as it was.
  ASSERT_TRUE(schritt(t, "location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'perso', ordner: '/Persoenlich', datei: 'Entwurf.odt', neu: false}));" +
                 warten_auf("document.body.textContent.includes('OpenDocument/RTF: Du bearbeitest eine Kopie') && knopf('💾 Als .docx speichern …')") +
                 "knopf('💾 Als .docx speichern …').click();" + warten_auf("q('.dialog input') && q('.dialog input').value === 'Entwurf.docx'") +
                 "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog') && document.body.textContent.includes('Als .docx gespeichert.')")));
  const auto neben = dienst.baum().inhalt("/Persoenlich/Entwurf.docx");
  ASSERT_TRUE(neben.has_value());
  EXPECT_EQ(neben->substr(0, 2), "PK");
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Entwurf.odt"), odt_bytes);
}

}  // namespace
