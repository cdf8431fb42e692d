// editor_vergleich   (starts its own Xvfb; run by hand)
// The PDF editor and the spreadsheet editor of the document window against
// the fake service on loopback, beside the command-line tools doing the same
// work on the same files. Both files are made once by LibreOffice and kept in
// the build folder.
// - PDF: a 300-page PDF opened to its first page painted and to all pages
//   painted (scrolled through, as the view draws only the pages near what is
//   seen), beside pdftoppm at 86 dpi (the editor's 1.2 zoom) of page 1 and
//   of all pages; one turn of page 1 with the save, beside qpdf turning it,
//   and the web processes' memory growth in it beside qpdf's peak.
// - Sheet: a workbook of 100,000 cells opened to the editor ready and saved,
//   beside LibreOffice converting it to xlsx; written as a PDF, beside
//   LibreOffice converting it to pdf; the web processes' peak beside
//   LibreOffice's.
// Prints the times, their ratios and the memory figures.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "dienst_hilfen.hpp"
#include "dokumentfenster_lauf.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "fenster_prozesse.hpp"
#include "programm_lauf.hpp"
#include "vergleich_messung.hpp"

namespace editor_vergleich {

using namespace kve2e;

constexpr int SEITEN = 300;
constexpr int ZEILEN = 10000, SPALTEN = 10;

// The HTML source of the PDF: one page each, a heading and paragraphs down
// past the middle of the page, so a painted page has ink in its lower half.
const char* PDF_QUELLE = R"PY(
import random, sys
random.seed(11)
woerter = 'Angebot Bericht Daten Ergebnis Frage Grenze Haltung Inhalt Jahr Kosten Lager Menge Nutzen Ordnung Plan ' \
          'Quelle Rahmen Stand Teil Umfang Verlauf Wert Zahl Ablauf Bestand Einsatz Fortschritt Gebiet Hinweis'.split()
def satz(n):
    return ' '.join(random.choice(woerter) for _ in range(n)).capitalize() + '.'
aus = ['<html><body>']
for k in range(1, int(sys.argv[2]) + 1):
    stil = ' style="page-break-before: always"' if k > 1 else ''
    aus.append(f'<h1{stil}>Seite {k}</h1>')
    for _ in range(6):
        aus.append(f'<p>{" ".join(satz(12) for _ in range(5))}</p>')
aus.append('</body></html>')
open(sys.argv[1], 'w').write('\n'.join(aus))
)PY";

// The CSV source of the workbook: a text column, whole numbers, decimals and dates.
const char* TABELLE_QUELLE = R"PY(
import random, sys
random.seed(5)
zeilen, spalten = int(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[1], 'w') as aus:
    aus.write(','.join(f'Spalte{s + 1}' for s in range(spalten)) + '\n')
    for z in range(1, zeilen):
        werte = [f'Posten {z}']
        for s in range(1, spalten):
            if s % 3 == 0:
                werte.append(f'{random.uniform(0, 10000):.2f}')
            elif s % 3 == 1:
                werte.append(str(random.randrange(100000)))
            else:
                werte.append(f'2024-{1 + z % 12:02d}-{1 + z % 28:02d}')
        aus.write(','.join(werte) + '\n')
)PY";

using kvbench::inhalt_von;
using kvbench::soffice, kvbench::web_spitze;
const auto zuruecksetzen = kvbench::spitze_zuruecksetzen;

// `bemalt(c)`: the canvas shows ink in the band from 50 % to 65 % of its height,
// which the renderer reaches only late in the page.
const std::string HILFEN = kvbench::MESS_HILFEN +
    "const bemalt = (c) => { if (!c.width || !c.height) return false; const y = Math.floor(c.height * 0.5), h = Math.max(1, Math.floor(c.height * 0.15));"
    "  const d = c.getContext('2d').getImageData(0, y, c.width, h).data; for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 128) return true; return false; };"
    "const oeffnen = (datei) => { location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'perso', ordner: '/Persoenlich', datei, neu: false})); };";

json lauf(Treiber& t, const std::string& koerper) { return kvbench::lauf(t, HILFEN, koerper); }

double zahl(const json& j, std::size_t i) { return j.is_array() && j.size() > i && j[i].is_number() ? j[i].get<double>() : 0.0; }

class Editoren : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    vorrat_ = fs::path(KV_BINARY_DIR) / "bench-daten";
    arbeit_ = daten_.pfad() / "lo";
    profil_ = arbeit_ / "profil";
    fs::create_directories(vorrat_);
    fs::create_directories(arbeit_);
  }
  // Made once: python3 writes the source, LibreOffice converts it into the store.
  fs::path vorrat(const std::string& name, const char* quelle, const std::string& quellname, std::vector<std::string> py_args,
                  std::vector<std::string> lo_args) {
    const fs::path ziel = vorrat_ / name;
    if (fs::exists(ziel)) return ziel;
    const fs::path q = vorrat_ / quellname;
    std::vector<std::string> py = {"/usr/bin/python3", "-c", quelle, q.string()};
    py.insert(py.end(), py_args.begin(), py_args.end());
    auto r = kv::testing::run(py, "", vorrat_);
    EXPECT_EQ(r.status, 0) << r.err;
    lo_args.insert(lo_args.end(), {"--outdir", vorrat_.string(), q.string()});
    auto lo = kv::testing::run(soffice(profil_, lo_args), "", vorrat_);
    EXPECT_EQ(lo.status, 0) << lo.err;
    fs::remove(q);
    return ziel;
  }
  // The service holding `datei`, the program signed in, the document window
  // open on a small file and switched to; the program's processes found.
  void starten(const std::string& datei, const std::string& bytes) {
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=10000000000", false});
    dienst_->baum().datei("/Persoenlich/Start.txt", "Start");
    dienst_->baum().datei("/Persoenlich/" + datei, bytes);
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(*dienst_, *sitzung_));
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(900s));
    kvbench::dokumentfenster(*t_);
    if (HasFatalFailure()) return;
    prozesse_ = kvbench::programm_prozesse(daten_.pfad());
    ASSERT_GE(prozesse_.size(), 2u) << "program and web process not found";
  }
  fs::path vorrat_, arbeit_, profil_;
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
  std::vector<pid_t> prozesse_;
};

TEST_F(Editoren, A300PagePdfPaintedAndTurnedAgainstPdftoppmAndQpdf) {
  for (const auto& [programm, paket] : {std::pair{"soffice", "libreoffice-writer-nogui"}, std::pair{"pdftoppm", "poppler-utils"}, std::pair{"qpdf", "qpdf"}})
    if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  const fs::path pdf = vorrat("Seiten-300.pdf", PDF_QUELLE, "Seiten-300.html", {std::to_string(SEITEN)},
                              {"--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export"});
  const std::string bytes = inhalt_von(pdf);
  ASSERT_GT(bytes.size(), 1000u);
  auto info = kv::testing::run({"pdfinfo", pdf.string()}, "", arbeit_);
  int seiten = 0;
  if (auto s = info.out.find("Pages:"); s != std::string::npos) seiten = std::stoi(info.out.substr(s + 6));
  ASSERT_GT(seiten, 0) << info.out << info.err;

  // The tools, each once before the counted run so the file is in the page cache.
  const std::string ppm = (arbeit_ / "seite").string();
  kvbench::programm({"pdftoppm", "-r", "86", "-f", "1", "-l", "1", pdf.string(), ppm});
  const auto ppm_erste = kvbench::programm({"pdftoppm", "-r", "86", "-f", "1", "-l", "1", pdf.string(), ppm});
  const auto ppm_alle = kvbench::programm({"pdftoppm", "-r", "86", pdf.string(), ppm});
  kvbench::programm({"qpdf", "--rotate=+90:1", pdf.string(), (arbeit_ / "gedreht.pdf").string()});
  const auto qpdf = kvbench::programm({"qpdf", "--rotate=+90:1", pdf.string(), (arbeit_ / "gedreht.pdf").string()});

  starten("Gross.pdf", bytes);
  if (HasFatalFailure()) return;
  Treiber& t = *t_;
  // Open: from the new address to page 1 painted, and on to every page painted.
  // The view draws only the pages near what is seen, so the run scrolls: the
  // first page not yet seen painted goes to the top of the view, until every
  // page was seen painted once.
  auto oeffnen = lauf(t,
      "const t0 = performance.now(); oeffnen('Gross.pdf');"
      "const fertig = new Set(); let t1 = 0;"
      "const alle = () => [...document.querySelectorAll('.pdf-seite canvas')];"
      "const pruefen = () => { const a = alle(); a.forEach((c, i) => { if (!fertig.has(i) && bemalt(c)) fertig.add(i); });"
      "  if (!t1 && fertig.has(0)) t1 = performance.now(); return a; };"
      "await bis(() => pruefen().length === " + std::to_string(seiten) + " && fertig.has(0));"
      "for (let i = 0; i < " + std::to_string(seiten) + "; i++) {"
      "  if (fertig.has(i)) continue;"
      "  alle()[i].closest('.pdf-seite').scrollIntoView({ block: 'start' });"
      "  await bis(() => (pruefen(), fertig.has(i)));"
      "}"
      "const t2 = performance.now();"
      "return [(t1 - t0) / 1000, (t2 - t0) / 1000];");
  ASSERT_TRUE(oeffnen.is_array()) << oeffnen.dump();

  // One turn of page 1 and the save, from the click to the saved mark.
  std::vector<long> vorher_je;  // each web process's resident size before the turn
  for (std::size_t i = 1; i < prozesse_.size(); ++i) vorher_je.push_back(kvbench::status_kib(prozesse_[i], "VmRSS"));
  const long vorher = *std::max_element(vorher_je.begin(), vorher_je.end());
  zuruecksetzen(prozesse_);
  auto drehen = lauf(t,
      "const frei = () => knopf('↻ Drehen') !== undefined;"
      "await bis(frei);"
      "const t0 = performance.now();"
      "knopf('↻ Drehen').click();"
      "await bis(() => knopf('💾 Speichern'));"
      "knopf('💾 Speichern').click();"
      "await bis(() => document.body.textContent.includes('Gespeichert.') && !knopf('💾 Speichern') && frei());"
      "return [(performance.now() - t0) / 1000];");
  const long spitze = web_spitze(prozesse_);
  ASSERT_TRUE(drehen.is_array()) << drehen.dump();
  const auto gespeichert = dienst_->baum().inhalt("/Persoenlich/Gross.pdf");
  ASSERT_TRUE(gespeichert.has_value());
  std::ofstream(arbeit_ / "unser.pdf", std::ios::binary) << *gespeichert;
  auto rot = kv::testing::run({"pdfinfo", "-f", "1", "-l", "1", (arbeit_ / "unser.pdf").string()}, "", arbeit_);
  EXPECT_NE(rot.out.find("rot:   90"), std::string::npos) << rot.out;

  const double erste = zahl(oeffnen, 0), alle = zahl(oeffnen, 1), dreh = zahl(drehen, 0);
  long zuwachs = 0;  // the largest growth of one web process over its own size before
  for (std::size_t i = 1; i < prozesse_.size(); ++i) zuwachs = std::max(zuwachs, kvbench::status_kib(prozesse_[i], "VmHWM") - vorher_je[i - 1]);
  std::printf("PDF %zu bytes, %d pages\n", bytes.size(), seiten);
  std::printf("first page painted %.2f s; pdftoppm -r 86 page 1 %.2f s; ratio %.2f (goal at most 1.5)\n", erste, ppm_erste.sekunden,
              erste / ppm_erste.sekunden);
  std::printf("all pages painted %.2f s; pdftoppm -r 86 all pages %.2f s; ratio %.2f (goal at most 1.5)\n", alle, ppm_alle.sekunden,
              alle / ppm_alle.sekunden);
  std::printf("turn page 1 and save %.2f s; qpdf --rotate=+90:1 %.2f s; ratio %.2f (goal at most 5)\n", dreh, qpdf.sekunden, dreh / qpdf.sekunden);
  std::printf("web process resident before the turn %.1f MiB, peak in it %.1f MiB: growth %.1f MiB; qpdf peak %.1f MiB; ratio %.2f (goal at most 3)\n",
              vorher / 1024.0, spitze / 1024.0, zuwachs / 1024.0, qpdf.spitze_kib / 1024.0, static_cast<double>(zuwachs) / qpdf.spitze_kib);
  std::printf("machine load %.1f\n", kvbench::last_jetzt());
}

TEST_F(Editoren, A100000CellWorkbookOpenedSavedAndWrittenAsPdfAgainstLibreOffice) {
  if (!platform::programm_suchen("soffice")) GTEST_FAIL() << fehlt_hinweis("soffice", "libreoffice-calc-nogui");
  const fs::path xlsx = vorrat("Tabelle-100000.xlsx", TABELLE_QUELLE, "Tabelle-100000.csv", {std::to_string(ZEILEN), std::to_string(SPALTEN)},
                               {"--calc", "--convert-to", "xlsx:Calc MS Excel 2007 XML"});
  const std::string bytes = inhalt_von(xlsx);
  ASSERT_GT(bytes.size(), 1000u);

  // LibreOffice, with its profile made by a first run that is not counted.
  auto warm = kv::testing::run(soffice(profil_, {"--convert-to", "csv", "--outdir", (arbeit_ / "warm").string(), xlsx.string()}), "", arbeit_);
  ASSERT_EQ(warm.status, 0) << warm.err;
  const auto lo_xlsx = kvbench::programm(soffice(profil_, {"--convert-to", "xlsx", "--outdir", (arbeit_ / "xlsx").string(), xlsx.string()}));
  const auto lo_pdf = kvbench::programm(soffice(profil_, {"--convert-to", "pdf", "--outdir", (arbeit_ / "pdf").string(), xlsx.string()}));

  starten("Gross.xlsx", bytes);
  if (HasFatalFailure()) return;
  Treiber& t = *t_;
  const std::string werkzeuge = "q('.tabelle-editor > .office-werkzeuge')";
  // Open: from the new address to the component ready; save: from the click to
  // the saved mark, the question about parts the editor drops answered inside it.
  zuruecksetzen(prozesse_);
  auto bearbeiten = lauf(t,
      "const t0 = performance.now(); oeffnen('Gross.xlsx');"
      "await bis(() => q('.tabelle-titel') && q('.tabelle-titel').textContent === '📊 Gross.xlsx' && q('.tabelle-flaeche canvas') && "
      "  knopf('💾 Speichern', " + werkzeuge + "));"
      "const t1 = performance.now();"
      "knopf('💾 Speichern', " + werkzeuge + ").click();"
      "const gespeichert = () => q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert');"
      "await bis(() => knopf('Trotzdem speichern') || gespeichert());"
      "const frage = !!knopf('Trotzdem speichern');"
      "if (frage) knopf('Trotzdem speichern').click();"
      "await bis(gespeichert);"
      "return [(t1 - t0) / 1000, (performance.now() - t1) / 1000, frage];");
  const long spitze_bearbeiten = web_spitze(prozesse_);
  ASSERT_TRUE(bearbeiten.is_array()) << bearbeiten.dump();

  zuruecksetzen(prozesse_);
  auto pdf = lauf(t,
      "const t0 = performance.now();"
      "knopf('📄 Als PDF …').click();"
      "await bis(() => q('.dialog input') && knopf('Speichern', q('.dialog')));"
      "knopf('Speichern', q('.dialog')).click();"
      "await bis(() => !q('.dialog') && document.body.textContent.includes('Als PDF gespeichert.'));"
      "return [(performance.now() - t0) / 1000];");
  const long spitze_pdf = web_spitze(prozesse_);
  ASSERT_TRUE(pdf.is_array()) << pdf.dump();
  EXPECT_TRUE(dienst_->baum().inhalt("/Persoenlich/Gross.pdf").has_value());

  const double auf = zahl(bearbeiten, 0), ab = zahl(bearbeiten, 1), zeit_pdf = zahl(pdf, 0);
  std::printf("workbook %zu bytes, %d cells%s\n", bytes.size(), ZEILEN * SPALTEN,
              bearbeiten.size() > 2 && bearbeiten[2] == true ? "; the lossy-parts question was answered" : "");
  std::printf("open %.2f s + save %.2f s = %.2f s; soffice --convert-to xlsx %.2f s; ratio %.2f (goal at most 1.0), open alone %.2f\n", auf, ab,
              auf + ab, lo_xlsx.sekunden, (auf + ab) / lo_xlsx.sekunden, auf / lo_xlsx.sekunden);
  std::printf("PDF %.2f s; soffice --convert-to pdf %.2f s; ratio %.2f (goal at most 1.0)\n", zeit_pdf, lo_pdf.sekunden, zeit_pdf / lo_pdf.sekunden);
  std::printf("peak memory: web process %.1f MiB in open and save, LibreOffice %.1f MiB (ratio %.2f, goal at most 1.0)\n", spitze_bearbeiten / 1024.0,
              lo_xlsx.spitze_kib / 1024.0, static_cast<double>(spitze_bearbeiten) / lo_xlsx.spitze_kib);
  std::printf("peak memory: web process %.1f MiB in the PDF, LibreOffice %.1f MiB (ratio %.2f, goal at most 1.0)\n", spitze_pdf / 1024.0,
              lo_pdf.spitze_kib / 1024.0, static_cast<double>(spitze_pdf) / lo_pdf.spitze_kib);
  std::printf("machine load %.1f\n", kvbench::last_jetzt());
}

}  // namespace editor_vergleich
