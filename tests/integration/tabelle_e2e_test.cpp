// End-to-end run of spreadsheets in the real window against the fake service:
// workbooks made by LibreOffice Calc (xlsx, ods, xls) and a Windows-1252 CSV
// open in the spreadsheet editor and are saved back; openpyxl, LibreOffice and
// poppler read what was written.
#include <fstream>
#include <iterator>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

// A named namespace: the batch build puts this file beside others with helpers of the same names.
namespace tabelle_e2e {

using namespace kve2e;

// The save button counts as found only when its trimmed text matches exactly and it is enabled, so
// waiting for knopf also waits out a disabled state. The function bereit needs the title with the
// file's own name, a canvas and an enabled save button in the bar directly under the editor; a
// workbook still shown from the step before does not satisfy it.
const std::string HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
    "const oeffnen = (datei) => { location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'perso', ordner: '/Persoenlich', datei, neu: false})); };"
    "const bereit = (datei) => q('.tabelle-titel') && q('.tabelle-titel').textContent === '📊 ' + datei && q('.tabelle-flaeche canvas') &&"
    "  knopf('💾 Speichern', q('.tabelle-editor > .office-werkzeuge'));";

// The appended "return true" is reached only if the body runs to its end, so a thrown error or an
// early return of something else counts as failure. The raw answer goes into the test log; the
// caller's ASSERT_TRUE has to stop the test, as ADD_FAILURE does not.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// A file that cannot be opened gives an empty string, not an error, so callers must check the
// content where that matters.
std::string inhalt_von(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}
// The temporary stream is flushed and closed at the end of the statement, so another program can
// read the file right afterwards.
void ablegen(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The source workbook; LibreOffice Calc turns it into the files the test opens.
const char* QUELLE = R"PY(
import datetime, openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Umsatz'
ws['A1'] = 'Monat'; ws['B1'] = 'Betrag'; ws['A2'] = 'Jan'; ws['B2'] = 5; ws['A3'] = 'Feb'; ws['B3'] = 7
ws['B4'] = '=SUM(B2:B3)'
ws['C1'] = datetime.date(2024, 7, 1); ws['C1'].number_format = 'DD.MM.YYYY'
ws['C2'] = datetime.date(2024, 1, 1); ws['C2'].number_format = 'DD.MM.YYYY'
ws.merge_cells('A6:C7'); ws['A6'] = 'Zusammen'
ws.column_dimensions['A'].width = 25
ws.row_dimensions[5].hidden = True
wb.create_sheet('Notizen')['A1'] = 'zweites Blatt'
wb.save(sys.argv[1])
)PY";

// Reads the saved xlsx as openpyxl does; prints one JSON object.
const char* PRUEFUNG = R"PY(
import json, openpyxl, sys, zipfile
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Umsatz']
roh = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
print(json.dumps({
  'blaetter': wb.sheetnames,
  'formel': ws['B4'].value,
  'roh': '<f>SUM(B2:B3)</f>' in roh,
  'datum': [str(ws['C1'].value), str(ws['C2'].value)],
  'format': ws['C1'].number_format,
  'verbund': [str(r) for r in ws.merged_cells.ranges],
  'breite': ws.column_dimensions['A'].width,
  'versteckt': bool(ws.row_dimensions[5].hidden),
}))
)PY";

class Tabelle : public Fenster {
 protected:
  // LibreOffice names its output after the input's stem, so each call gets a folder of its own:
  // gespeichert.xlsx, gespeichert.ods and gespeichert.xls would otherwise all land on the same
  // gespeichert.csv. A failed conversion is recorded with EXPECT, because a fatal assertion cannot
  // be used in a function that returns a value.
  std::string csv_von(const fs::path& datei, const std::string& name) {
    const fs::path ziel = arbeit_ / ("csv-" + name);
    // A profile below the work folder keeps the run apart from the user's own LibreOffice settings
    // and from an instance already open there.
    auto r = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit_ / "profil").string(), "--convert-to", "csv",
                               "--outdir", ziel.string(), datei.string()},
                              "", arbeit_);
    EXPECT_EQ(r.status, 0) << r.err;
    return inhalt_von(ziel / (datei.stem().string() + ".csv"));
  }
  // Empty until the test sets it; csv_von needs it to name an existing folder, since it serves as
  // working directory and holds the LibreOffice profile.
  fs::path arbeit_;
};

TEST_F(Tabelle, WorkbooksFromLibreOfficeCalcOpenAndAreSavedBackInTheirFormatsAndAsPdf) {
  for (const auto& [programm, paket] : {std::pair{"soffice", "libreoffice-calc-nogui"}, std::pair{"pdftotext", "poppler-utils"}})
    if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  arbeit_ = daten_.pfad() / "lo";
  fs::create_directories(arbeit_);
  auto py = kv::testing::run({"/usr/bin/python3", "-c", QUELLE, (arbeit_ / "quelle.xlsx").string()}, "", arbeit_);
  ASSERT_EQ(py.status, 0) << "python3-openpyxl: " << py.err;
  // A separate output folder, because the xlsx conversion keeps the name quelle.xlsx and would
  // otherwise write onto its own source.
  const fs::path calc = arbeit_ / "calc";
  for (const char* format : {"xlsx", "ods", "xls"}) {
    auto lo = kv::testing::run({"soffice", "--headless", "-env:UserInstallation=file://" + (arbeit_ / "profil").string(), "--calc", "--convert-to",
                                format, "--outdir", calc.string(), (arbeit_ / "quelle.xlsx").string()},
                               "", arbeit_);
    ASSERT_EQ(lo.status, 0) << lo.err;
  }
  // The reference for every later comparison. Calc's CSV export writes the first sheet with its
  // shown values, so B4 appears as its result, 5 + 7 = 12, and not as a formula.
  const std::string erwartet_csv = csv_von(calc / "quelle.xlsx", "quelle");
  // Without this check an empty reference would equal an equally empty result later on.
  ASSERT_NE(erwartet_csv.find("Zusammen"), std::string::npos) << erwartet_csv;

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", true});
  for (const char* format : {"xlsx", "ods", "xls"})
    dienst.baum().datei(std::string("/Persoenlich/Umsatz.") + format, inhalt_von(calc / (std::string("quelle.") + format)));
  // "Müller;1", "Zürich;2" in Windows-1252.
  dienst.baum().datei("/Zahlen/Umsatz.xlsx", inhalt_von(calc / "quelle.xlsx"));
  // The byte FC is "ü" in Windows-1252 and is not valid UTF-8. The escapes end where they should
  // because "l" and "r" are not hex digits; a following letter from a to f would be swallowed.
  dienst.baum().datei("/Persoenlich/Liste.csv", std::string("M\xfcller;1\nZ\xfcrich;2\n"));
  // Service and session are declared before the driver, so they are destroyed after it.
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") +
                 "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                 warten_auf("perso()") + "perso().click();" + warten_auf("zeile('Umsatz.xlsx')") + "doppel(zeile('Umsatz.xlsx'));"));
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  // Polls for the second window, with up to 600 pauses of 50 ms, about 30 seconds plus the time of
  // the calls.
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u);
  // The order of the handles is not relied on: the one that differs from the main window is the
  // editor.
  ASSERT_TRUE(t.fenster_wechseln(griffe[0] == haupt ? griffe[1] : griffe[0]));

  // Each Calc file: the question before the first overwrite, then saved in its own format.
  for (const std::string format : {"xlsx", "ods", "xls"}) {
    const std::string datei = "Umsatz." + format;
    // The xlsx is already open from the double click; ods and xls are opened in the same window
    // through the hash. The JSON dump supplies the quotes that make the file name a JavaScript
    // string.
    ASSERT_TRUE(schritt(t, (format == "xlsx" ? std::string() : "oeffnen(" + json(datei).dump() + ");") + warten_auf("bereit(" + json(datei).dump() + ")", "", 180) +
                   "knopf('💾 Speichern').click();" + warten_auf("knopf('Trotzdem speichern')") + "knopf('Trotzdem speichern').click();" +
                   warten_auf("q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')")))
        << format;
    if (format == "xlsx") foto(t, "e2e-tabelle-de");
    const auto gespeichert = dienst.baum().inhalt("/Persoenlich/" + datei);
    ASSERT_TRUE(gespeichert.has_value()) << format;
    const fs::path zurueck = arbeit_ / ("gespeichert." + format);
    ablegen(zurueck, *gespeichert);
    EXPECT_EQ(csv_von(zurueck, format), erwartet_csv) << format;
    // openpyxl reads neither ods nor xls, so those two are checked through the CSV only.
    if (format != "xlsx") continue;
    auto pruefung = kv::testing::run({"/usr/bin/python3", "-c", PRUEFUNG, zurueck.string()}, "", arbeit_);
    ASSERT_EQ(pruefung.status, 0) << pruefung.err;
    const auto j = json::parse(pruefung.out);
    EXPECT_EQ(j["blaetter"], json::parse(R"J(["Umsatz", "Notizen"])J")) << pruefung.out;
    EXPECT_EQ(j["formel"], "=SUM(B2:B3)") << pruefung.out;
    // Looks at the sheet's XML itself, where the formula must stand in a plain f element without
    // attributes.
    EXPECT_TRUE(j["roh"].get<bool>()) << pruefung.out;
    // A swap of day and month would turn 2024-07-01 into 2024-01-07, and a shift by an hour would
    // change the midnight time; either breaks the match.
    EXPECT_EQ(j["datum"], json::parse(R"J(["2024-07-01 00:00:00", "2024-01-01 00:00:00"])J")) << pruefung.out;
    // The search is case-sensitive: the source wrote "DD.MM.YYYY", while the saved format is
    // expected in lower case.
    EXPECT_NE(j["format"].get<std::string>().find("yyyy"), std::string::npos) << pruefung.out;
    EXPECT_EQ(j["verbund"], json::parse(R"J(["A6:C7"])J")) << pruefung.out;
    // The source sets 25. The lower bound leaves room for rounding between programs but stays
    // above the 13 that openpyxl reports for a column without a width.
    EXPECT_GT(j["breite"].get<double>(), 15.0) << pruefung.out;
    EXPECT_TRUE(j["versteckt"].get<bool>()) << pruefung.out;
  }

  // "As PDF": all sheets through the copy dialog beside the workbook.
  ASSERT_TRUE(schritt(t, "knopf('📄 Als PDF …').click();" + warten_auf("q('.dialog input') && q('.dialog input').value === 'Umsatz.pdf'") +
                 "knopf('Speichern', q('.dialog')).click();" + warten_auf("!q('.dialog') && document.body.textContent.includes('Als PDF gespeichert.')")));
  const auto pdf = dienst.baum().inhalt("/Persoenlich/Umsatz.pdf");
  ASSERT_TRUE(pdf.has_value());
  ablegen(arbeit_ / "Umsatz.pdf", *pdf);
  auto pt = kv::testing::run({"pdftotext", "-layout", (arbeit_ / "Umsatz.pdf").string(), "-"}, "", arbeit_);
  // "Notizen" is only a sheet name and "zweites Blatt" stands only on the second sheet, so a PDF
  // of the first sheet alone fails here.
  for (const char* wort : {"Umsatz", "Betrag", "Jan", "Zusammen", "Notizen", "zweites Blatt"}) EXPECT_NE(pt.out.find(wort), std::string::npos) << wort << " in:\n" << pt.out;

  // A Windows-1252 CSV with ";" comes back as UTF-8 with a byte-order mark, without a question.
  ASSERT_TRUE(schritt(t, "oeffnen('Liste.csv');" + warten_auf("bereit('Liste.csv')", "", 180) + "knopf('💾 Speichern').click();" +
                 warten_auf("q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')") +
                 "if (knopf('Trotzdem speichern')) throw new Error('a CSV asked before saving');"));
  // The separator changes from ";" to "," and the final line break of the source is gone.
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Liste.csv"), std::string("\xef\xbb\xbf") + "Müller,1\nZürich,2");

  // In the archive the sheet shows without save buttons.
  ASSERT_TRUE(schritt(t, "location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'archiv', ordner: '/Zahlen', datei: 'Umsatz.xlsx', neu: false}));" +
                 warten_auf("q('.tabelle-titel') && q('.tabelle-titel').textContent === '📊 Umsatz.xlsx' && q('.tabelle-flaeche canvas') && "
                            "!q('.tabelle-editor > p.mitte') && document.body.innerText.includes('Archiv – nur Ansicht')", "", 180) +
                 "if (q('.tabelle-editor > .office-werkzeuge button')) throw new Error('the archive view has buttons');"));
  foto(t, "e2e-tabelle-archiv-de");
  // Viewing must leave the stored file unchanged byte for byte.
  EXPECT_EQ(dienst.baum().inhalt("/Zahlen/Umsatz.xlsx"), inhalt_von(calc / "quelle.xlsx"));

  // The same window in English: the editor's bar and the component follow the UI language.
  ASSERT_TRUE(schritt(t, "localStorage.setItem('kv-sprache', 'en'); oeffnen('Umsatz.xlsx'); window.__vorher = true; setTimeout(() => location.reload(), 1000);"));
  // Until the reload has happened, the old page answers (or the reload cuts the script off).
  bool englisch = false;
  for (int i = 0; i < 60 && !englisch; ++i, std::this_thread::sleep_for(500ms)) {
    // Calls the driver directly instead of schritt, because an answer other than true is expected
    // here at first and must not be logged as a failure.
    auto r = t.skript(seite(HILFEN + "if (window.__vorher) return false;" +
                            warten_auf("q('.tabelle-flaeche canvas') && knopf('💾 Save') && document.body.innerText.includes('Formulas')", "", 180) +
                            "return true;"));
    englisch = wert(r) == true;
  }
  ASSERT_TRUE(englisch);
  foto(t, "e2e-tabelle-en");
}

}  // namespace tabelle_e2e
