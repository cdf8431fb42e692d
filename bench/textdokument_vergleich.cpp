// textdokument_vergleich   (starts its own Xvfb; run by hand)
// A DOCX of about 200 pages (headings, nested lists, tables, pictures), made
// once by LibreOffice and kept in the build folder, opened in the document
// window's editor against the fake service on loopback and saved, then
// written as a PDF; beside it LibreOffice converts the same file to DOCX and
// to PDF. Prints the times, their ratios and the peak resident memory of the
// web processes beside LibreOffice's.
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

namespace {

using namespace kve2e;

constexpr int KAPITEL = 200;

// The HTML source: one chapter a page, each with a heading, a subheading,
// text, a nested list and a table; every fourth one a picture of its own.
const char* QUELLE_SCHREIBEN = R"PY(
import base64, random, struct, sys, zlib
random.seed(7)
def png(b, h, farbe):
    zeilen = b''.join(b'\0' + bytes((farbe[k] + (x * 7 + y * 3 + random.randrange(24))) % 256
                                     for x in range(b) for k in range(3)) for y in range(h))
    def teil(art, daten):
        return struct.pack('>I', len(daten)) + art + daten + struct.pack('>I', zlib.crc32(art + daten))
    return b'\x89PNG\r\n\x1a\n' + teil(b'IHDR', struct.pack('>IIBBBBB', b, h, 8, 2, 0, 0, 0)) + \
        teil(b'IDAT', zlib.compress(zeilen, 6)) + teil(b'IEND', b'')
woerter = 'Angebot Bericht Daten Ergebnis Frage Grenze Haltung Inhalt Jahr Kosten Lager Menge Nutzen Ordnung Plan ' \
          'Quelle Rahmen Stand Teil Umfang Verlauf Wert Zahl Ablauf Bestand Einsatz Fortschritt Gebiet Hinweis'.split()
def satz(n):
    return ' '.join(random.choice(woerter) for _ in range(n)).capitalize() + '.'
aus = ['<html><body>']
for k in range(1, int(sys.argv[2]) + 1):
    aus.append(f'<h1 style="page-break-before: always">Kapitel {k}</h1>')
    aus.append(f'<p>{" ".join(satz(14) for _ in range(6))}</p>')
    aus.append(f'<h2>Abschnitt {k}.1</h2>')
    aus.append(f'<p style="text-align: justify"><b>{satz(5)}</b> {" ".join(satz(12) for _ in range(5))} <i>{satz(6)}</i></p>')
    aus.append('<ol>' + ''.join(f'<li>{satz(6)}<ul><li>{satz(5)}</li><li>{satz(4)}</li></ul></li>' for _ in range(3)) + '</ol>')
    aus.append('<table border="1"><colgroup><col width="120"><col width="200"><col width="200"><col width="120"></colgroup>' +
               ''.join('<tr>' + ''.join(f'<td>{satz(2)}</td>' for _ in range(4)) + '</tr>' for _ in range(5)) + '</table>')
    if k % 4 == 0:
        bild = base64.b64encode(png(240, 120, (k * 37 % 256, k * 91 % 256, k * 53 % 256))).decode()
        aus.append(f'<p><img src="data:image/png;base64,{bild}" width="240" height="120"></p>')
    aus.append(f'<p>{" ".join(satz(10) for _ in range(4))}</p>')
aus.append('</body></html>')
open(sys.argv[1], 'w').write('\n'.join(aus))
)PY";

using kvbench::soffice, kvbench::web_spitze;
const auto zuruecksetzen = kvbench::spitze_zuruecksetzen;

using kvbench::inhalt_von;
json lauf(Treiber& t, const std::string& koerper) { return kvbench::lauf(t, kvbench::MESS_HILFEN, koerper); }

class Textdokumente : public Fenster {};

TEST_F(Textdokumente, OpenSaveAndPdfOfA200PageDocxAgainstLibreOffice) {
  if (!platform::programm_suchen("soffice")) GTEST_FAIL() << fehlt_hinweis("soffice", "libreoffice-writer-nogui");
  const fs::path vorrat = fs::path(KV_BINARY_DIR) / "bench-daten";
  const fs::path docx = vorrat / "Textdokument-200.docx";
  const fs::path arbeit = daten_.pfad() / "lo", profil = arbeit / "profil";
  fs::create_directories(arbeit);
  if (!fs::exists(docx)) {
    fs::create_directories(vorrat);
    const fs::path html = vorrat / "Textdokument-200.html";
    auto py = kv::testing::run({"/usr/bin/python3", "-c", QUELLE_SCHREIBEN, html.string(), std::to_string(KAPITEL)}, "", vorrat);
    ASSERT_EQ(py.status, 0) << py.err;
    auto lo = kv::testing::run(soffice(profil, {"--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML", "--outdir",
                                                vorrat.string(), html.string()}),
                               "", vorrat);
    ASSERT_EQ(lo.status, 0) << lo.err;
    fs::remove(html);
  }
  const std::string bytes = inhalt_von(docx);
  ASSERT_GT(bytes.size(), 1000u);

  // LibreOffice, with its profile made by a first run that is not counted.
  auto warm = kv::testing::run(soffice(profil, {"--convert-to", "txt", "--outdir", (arbeit / "warm").string(), docx.string()}), "", arbeit);
  ASSERT_EQ(warm.status, 0) << warm.err;
  const auto lo_docx = kvbench::programm(soffice(profil, {"--convert-to", "docx:MS Word 2007 XML", "--outdir", (arbeit / "docx").string(), docx.string()}));
  const auto lo_pdf = kvbench::programm(soffice(profil, {"--convert-to", "pdf", "--outdir", (arbeit / "pdf").string(), docx.string()}));
  auto seiten = kv::testing::run({"pdfinfo", (arbeit / "pdf" / "Textdokument-200.pdf").string()}, "", arbeit);
  std::string lo_seiten = "?";
  if (auto s = seiten.out.find("Pages:"); s != std::string::npos) lo_seiten = std::to_string(std::stoi(seiten.out.substr(s + 6)));

  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=10000000000", false});
  dienst.baum().datei("/Persoenlich/Start.txt", "Start");
  dienst.baum().datei("/Persoenlich/Gross.docx", bytes);
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(900s));
  // The document window, first on a small file.
  // The document window reads the language stored here when it loads.
  kvbench::dokumentfenster(t);
  if (HasFatalFailure()) return;
  const auto prozesse = kvbench::programm_prozesse(daten_.pfad());
  ASSERT_GE(prozesse.size(), 2u) << "program and web process not found";

  // Open: from the new address to the editor holding the last chapter; save: from the click to the saved mark.
  // A question about parts the editor drops is answered with "save anyway", inside the measured time.
  long grund = 0;  // what the web processes hold before, with the small document open
  for (std::size_t i = 1; i < prozesse.size(); ++i) grund = std::max(grund, kvbench::status_kib(prozesse[i], "VmRSS"));
  zuruecksetzen(prozesse);
  auto oeffnen = lauf(t,
      "const t0 = performance.now();"
      "location.hash = '#office=' + encodeURIComponent(JSON.stringify({bereich: 'perso', ordner: '/Persoenlich', datei: 'Gross.docx', neu: false}));"
      "await bis(() => knopf('💾 Speichern') && q('.office-dokument') && [...q('.office-dokument').querySelectorAll('h1')].some((h) => h.textContent === 'Kapitel " +
          std::to_string(KAPITEL) + "'));"
      "const t1 = performance.now();"
      "knopf('💾 Speichern').click();"
      "await bis(() => knopf('Trotzdem speichern') || (q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')));"
      "const frage = !!knopf('Trotzdem speichern');"
      "if (frage) knopf('Trotzdem speichern').click();"
      "await bis(() => q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert'));"
      "const t2 = performance.now();"
      "return [(t1 - t0) / 1000, (t2 - t1) / 1000, frage, q('.office-dokument').querySelectorAll('table').length, q('.office-dokument').querySelectorAll('img').length];");
  const long spitze_bearbeiten = web_spitze(prozesse);
  long offen = 0;  // what they hold with the large document open and saved
  for (std::size_t i = 1; i < prozesse.size(); ++i) offen = std::max(offen, kvbench::status_kib(prozesse[i], "VmRSS"));
  ASSERT_TRUE(oeffnen.is_array()) << oeffnen.dump();

  zuruecksetzen(prozesse);
  auto pdf = lauf(t,
      "const t0 = performance.now();"
      "knopf('📄 Als PDF …').click();"
      "await bis(() => q('.dialog input') && knopf('Speichern', q('.dialog')));"
      "knopf('Speichern', q('.dialog')).click();"
      "await bis(() => !q('.dialog') && document.body.textContent.includes('Als PDF gespeichert.'));"
      "return (performance.now() - t0) / 1000;");
  const long spitze_pdf = web_spitze(prozesse);
  ASSERT_TRUE(pdf.is_number()) << pdf.dump();
  const auto unsere_pdf = dienst.baum().inhalt("/Persoenlich/Gross.pdf");
  ASSERT_TRUE(unsere_pdf.has_value());
  std::ofstream(arbeit / "unsere.pdf", std::ios::binary) << *unsere_pdf;
  auto unsere_seiten = kv::testing::run({"pdfinfo", (arbeit / "unsere.pdf").string()}, "", arbeit);
  std::string seiten_wir = "?";
  if (auto s = unsere_seiten.out.find("Pages:"); s != std::string::npos) seiten_wir = std::to_string(std::stoi(unsere_seiten.out.substr(s + 6)));

  const double auf = oeffnen[0], ab = oeffnen[1], zeit_pdf = pdf;
  std::printf("document %zu bytes, %d chapters, %s pages in LibreOffice's PDF, %s in ours; %d tables, %d pictures in the editor%s\n",
              bytes.size(), KAPITEL, lo_seiten.c_str(), seiten_wir.c_str(), oeffnen[3].get<int>(), oeffnen[4].get<int>(),
              oeffnen[2].get<bool>() ? "; the lossy-parts question was answered" : "");
  std::printf("open %.2f s + save %.2f s = %.2f s; soffice --convert-to docx %.2f s; ratio %.2f (goal at most 1.0)\n", auf, ab, auf + ab,
              lo_docx.sekunden, (auf + ab) / lo_docx.sekunden);
  std::printf("PDF %.2f s; soffice --convert-to pdf %.2f s; ratio %.2f (goal at most 1.0)\n", zeit_pdf, lo_pdf.sekunden, zeit_pdf / lo_pdf.sekunden);
  std::printf("web process resident before opening: %.1f MiB, after saving: %.1f MiB\n", grund / 1024.0, offen / 1024.0);
  std::printf("peak memory: web process %.1f MiB in open and save, LibreOffice %.1f MiB (ratio %.2f, goal at most 1.0)\n",
              spitze_bearbeiten / 1024.0, lo_docx.spitze_kib / 1024.0, static_cast<double>(spitze_bearbeiten) / lo_docx.spitze_kib);
  std::printf("peak memory: web process %.1f MiB in the PDF, LibreOffice %.1f MiB (ratio %.2f, goal at most 1.0)\n", spitze_pdf / 1024.0,
              lo_pdf.spitze_kib / 1024.0, static_cast<double>(spitze_pdf) / lo_pdf.spitze_kib);
  std::printf("machine load %.1f\n", kvbench::last_jetzt());
  EXPECT_GT(dienst.baum().inhalt("/Persoenlich/Gross.docx").value_or("").size(), 1000u);
}

}  // namespace
