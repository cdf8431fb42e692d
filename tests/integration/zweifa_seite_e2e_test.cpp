// End-to-end runs of the real window program against the fake service: the
// vault's 2FA-codes tab and the emergency sheet. Create a vault, add codes by
// their keys and from a QR picture, see them count down and equal oathtool's,
// reorder them by the keyboard and remove one; fill and save the sheet, print
// it as A4 through the save dialog and read the file back. Photographs of both
// views stay in the build folder.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

const std::string ZWEIFA_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const zeile = (t) => q(`.code-zeile[data-titel=\"${t}\"]`);"
    "const reihe = () => [...document.querySelectorAll('.code-zeile')].map((z) => z.dataset.titel).join(',');"
    "const reiter = (sel, teil) => [...document.querySelectorAll(sel)].find((k) => k.textContent.includes(teil));";

json zweifa_skript(Treiber& t, const std::string& koerper) { return wert(t.skript(seite(ZWEIFA_HILFEN + koerper))); }

bool zweifa_schritt(Treiber& t, const std::string& koerper) {
  auto r = zweifa_skript(t, koerper + "\nreturn true;");
  if (r == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

/** oathtool's code for a key with its parameters at a second since the epoch. */
std::string oathtool_code(const std::string& schluessel, long sekunde, const std::string& verfahren = "sha1", int stellen = 6,
                          int periode = 30) {
  auto r = kv::testing::run({"oathtool", "--totp=" + verfahren, "--digits=" + std::to_string(stellen),
                             "--time-step-size=" + std::to_string(periode) + "s", "-b", "-N", "@" + std::to_string(sekunde), schluessel},
                            "", fs::temp_directory_path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

/**
 * Answers the save dialog of that title on the display with a typed path
 * (tried up to three times) until the page reports the file saved.
 */
bool im_dialog_speichern(Treiber& t, const std::string& titel, const fs::path& getippt, const fs::path& gespeichert) {
  std::string id = fenster_id(titel);
  if (id.empty()) {
    ADD_FAILURE() << "the save dialog \"" << titel << "\" did not appear";
    return false;
  }
  for (int versuch = 0; versuch < 3 && !id.empty(); ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", getippt.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    if (wert(t.skript(seite(ZWEIFA_HILFEN + warten_auf("text().includes(" + json("Gespeichert: " + gespeichert.string()).dump() + ")", "", 30) +
                            "return true;"))) == true)
      return true;
    id = fenster_id(titel, 2s);
  }
  return false;
}

class ZweiFaSeite : public Fenster {
 protected:
  // Starts the window against a fake service, signs "anna" in and creates her vault; it stays open.
  void mit_tresor() {
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(*dienst_, *sitzung_));
    Treiber& t = *t_;
    ASSERT_TRUE(t.offen()) << t.fehler();
    ASSERT_TRUE(t.skript_zeitlimit(600s));
    const std::string master = "Erstes Master Passwort 1";
    ASSERT_TRUE(zweifa_schritt(
        t, warten_auf("q('form.anmeldung #benutzer') && reiter('.sprachen button', 'Deutsch')") + "reiter('.sprachen button', 'Deutsch').click();" +
               warten_auf("document.documentElement.lang === 'de'") + "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
               warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") + "q('form.anmeldung button[type=\"submit\"]').click();" +
               warten_auf("reiter('nav.kopf button', 'Persönlicher Bereich')") + "reiter('nav.kopf button', 'Persönlicher Bereich').click();" +
               warten_auf("reiter('.unterreiter button', 'Passwörter')") + "reiter('.unterreiter button', 'Passwörter').click();" +
               warten_auf("text().includes('🔐 Passwort-Tresor anlegen')") + "setzen(q('input[aria-label=\"Master-Passwort\"]'), " +
               json(master).dump() + ");" + "setzen(q('input[aria-label=\"Wiederholen\"]'), " + json(master).dump() + ");" +
               "[...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Ich habe verstanden')).querySelector('input').click();" +
               warten_auf("knopf('Tresor anlegen')") + "knopf('Tresor anlegen').click();" + warten_auf("reiter('.unterreiter button', '2FA-Codes')")));
  }
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;  // ended before the session and the service
};

TEST_F(ZweiFaSeite, AddCodesByKeyAndQrPictureSeeThemTickReorderAndRemove) {
  if (!platform::programm_suchen("oathtool")) GTEST_FAIL() << fehlt_hinweis("oathtool", "oathtool");
  if (!platform::programm_suchen("qrencode")) GTEST_FAIL() << fehlt_hinweis("qrencode", "qrencode");
  ASSERT_NO_FATAL_FAILURE(mit_tresor());
  Treiber& t = *t_;
  ASSERT_TRUE(zweifa_schritt(t, "reiter('.unterreiter button', '2FA-Codes').click();" + warten_auf("text().includes('Noch keine 2FA-Codes.')")));

  // Two codes by their keys, typed as a user would paste them.
  const std::string erster = "JBSWY3DPEHPK3PXP";
  const std::string zweiter = "GEZDGNBVGY3TQOJQ";
  for (const auto& [schluessel, dienstname] : {std::pair{erster, "Beispiel"}, std::pair{zweiter, "Zweiter"}})
    ASSERT_TRUE(zweifa_schritt(t, "knopf('＋ 2FA-Code hinzufügen').click();" + warten_auf("q('#zf-schluessel')") + "setzen(q('#zf-schluessel'), " +
                                      json(schluessel).dump() + "); setzen(q('#zf-dienst'), " + json(dienstname).dump() + ");" +
                                      warten_auf("knopf('Speichern')") + "knopf('Speichern').click();" +
                                      warten_auf("!q('.dialog') && zeile(" + json(dienstname).dump() + ")")));
  ASSERT_EQ(zweifa_skript(t, "return reihe();"), "Beispiel,Zweiter");

  // The code shown is oathtool's for this window (or the one just gone, until the list is read again).
  auto gelesen = zweifa_skript(t, "return [zeile('Beispiel').querySelector('.code').textContent.replace(/\\s/g, ''), Math.floor(Date.now() / 1000)];");
  ASSERT_TRUE(gelesen.is_array()) << gelesen.dump();
  const std::string code = gelesen[0].get<std::string>();
  const long jetzt = gelesen[1].get<long>();
  EXPECT_TRUE(code == oathtool_code(erster, jetzt) || code == oathtool_code(erster, jetzt - 30)) << code;
  // It ticks: the ring's seconds change.
  ASSERT_TRUE(zweifa_schritt(t, "const r0 = zeile('Beispiel').querySelector('svg.ring').dataset.rest;" +
                                    warten_auf("zeile('Beispiel').querySelector('svg.ring').dataset.rest !== r0")));

  // The keyboard on the handle moves the first code down; the vault keeps the order.
  ASSERT_TRUE(zweifa_schritt(t, "zeile('Beispiel').querySelector('.griff').dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown', bubbles: true}));" +
                                    warten_auf("reihe() === 'Zweiter,Beispiel'")));
  ASSERT_TRUE(zweifa_schritt(t, "reiter('.tresor-offen .unterreiter button', 'Passwörter').click();" + warten_auf("q('.tresor-gruppen') && !zeile('Zweiter')") +
                                    "reiter('.tresor-offen .unterreiter button', '2FA-Codes').click();" + warten_auf("reihe() === 'Zweiter,Beispiel'")));

  // Removing asks the browser's question; answered yes, the entry goes.
  ASSERT_TRUE(zweifa_schritt(t, "window.confirm = () => true;" + std::string("knopf('Entfernen', zeile('Zweiter')).click();") +
                                    warten_auf("text().includes('Entfernt.') && reihe() === 'Beispiel'")));

  // A QR picture made by qrencode, chosen in the add dialog: its parameters reach the vault.
  const std::string dritter = "KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ";
  const fs::path bild = daten_.pfad() / "bank-qr.png";
  auto qr = kv::testing::run({"qrencode", "-o", bild.string(), "-s", "6",
                              "otpauth://totp/Bank:anna%40example.ch?secret=" + dritter + "&issuer=Bank&algorithm=SHA256&digits=8&period=60"},
                             "", daten_.pfad());
  ASSERT_EQ(qr.status, 0) << qr.err;
  // The picture chooser's input, shown so that the driver may fill it like a user.
  ASSERT_TRUE(zweifa_schritt(t, "knopf('＋ 2FA-Code hinzufügen').click();" + warten_auf("q('.dialog input[type=\"file\"]')") +
                                    "q('.dialog input[type=\"file\"]').hidden = false;"));
  ASSERT_TRUE(t.datei_waehlen(".dialog input[type=\"file\"]", bild.string()));
  ASSERT_TRUE(zweifa_schritt(t, warten_auf("q('#zf-schluessel').value.startsWith('otpauth://totp/')") + "knopf('Speichern').click();" +
                                    warten_auf("!q('.dialog') && reihe() === 'Beispiel,Bank'")));
  auto bank = zweifa_skript(t, "return [zeile('Bank').querySelector('.code').textContent.replace(/\\s/g, ''), Math.floor(Date.now() / 1000)];");
  ASSERT_TRUE(bank.is_array()) << bank.dump();
  const std::string bank_code = bank[0].get<std::string>();
  const long bank_zeit = bank[1].get<long>();
  EXPECT_TRUE(bank_code == oathtool_code(dritter, bank_zeit, "sha256", 8, 60) ||
              bank_code == oathtool_code(dritter, bank_zeit - 60, "sha256", 8, 60))
      << bank_code;
  foto(t, "e2e-zweifa-codes");
}

// The emergency sheet filled in five steps and saved into the vault, then
// printed as A4: the save dialog is answered on the display with a name
// lacking ".pdf", and the file written is an A4 PDF whose text and QR code
// carry the sheet. A picture attached to it is shown in the view and saved
// through the back end's dialog as the JPEG the page made of it.
TEST_F(ZweiFaSeite, FillSaveAndPrintTheSheetAsA4ViewAndSaveADocument) {
  for (const auto& [programm, paket] : {std::pair{"xdotool", "xdotool"}, std::pair{"pdftotext", "poppler-utils"},
                                        std::pair{"zbarimg", "zbar-tools"}, std::pair{"qrencode", "qrencode"}})
    if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
  ASSERT_NO_FATAL_FAILURE(mit_tresor());
  Treiber& t = *t_;

  const std::string schritt = "const schritt = (n) => reiter('.nf-form .unterreiter button', n).click();"
                              "const feld = (l) => q(`input[aria-label=\"${l}\"]`);";
  ASSERT_TRUE(zweifa_schritt(
      t, schritt + "reiter('nav.kopf button', 'Notfallblatt').click();" + warten_auf("text().includes('Noch nicht eingerichtet') && q('#nf-vorname')") +
             "setzen(q('#nf-vorname'), 'Anna'); setzen(q('#nf-nachname'), 'Müller'); setzen(q('#nf-geburt'), '1980-04-02');" +
             "schritt('2 Kontakte');" + warten_auf("feld('Name 1')") + "setzen(feld('Name 1'), 'Beat'); setzen(feld('Telefon 1'), '+41 79 111 22 33');" +
             "schritt('5 Zugriff');" + warten_auf("feld('PIN')") + "setzen(feld('PIN'), '1234'); setzen(feld('PIN wiederholen'), '1234');" +
             warten_auf("knopf('💾 Speichern')") + "knopf('💾 Speichern').click();" +
             warten_auf("text().includes('Gespeichert – im Tresor und (am Handy) für die Notfallansicht.')")));
  foto(t, "e2e-notfallblatt");

  // Printed: the save dialog asks; a name without ".pdf" gets it.
  const fs::path ordner = daten_.pfad() / "Ausdrucke";
  fs::create_directories(ordner);
  const fs::path ziel = ordner / "blatt-anna.pdf";
  ASSERT_TRUE(zweifa_schritt(t, "knopf('A4 – alle Angaben').click();"));
  ASSERT_TRUE(im_dialog_speichern(t, "Notfallblatt speichern", ordner / "blatt-anna", ziel)) << "the printout was not saved";
  ASSERT_TRUE(fs::exists(ziel));

  auto info = kv::testing::run({"pdfinfo", ziel.string()}, "", ordner);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Title:           Notfallblatt\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info.out;
  auto inhalt = kv::testing::run({"pdftotext", "-layout", ziel.string(), "-"}, "", ordner);
  ASSERT_EQ(inhalt.status, 0) << inhalt.err;
  for (const char* teil : {"NOTFALLBLATT", "Anna Müller", "02.04.1980", "Beat", "+41 79 111 22 33"})
    EXPECT_NE(inhalt.out.find(teil), std::string::npos) << teil << "\n" << inhalt.out;
  const fs::path seite1 = ordner / "seite";
  auto bild = kv::testing::run({"pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-png", "-singlefile", ziel.string(), seite1.string()}, "", ordner);
  ASSERT_EQ(bild.status, 0) << bild.err;
  auto qr = kv::testing::run({"zbarimg", "-q", "--raw", "-Sbinary", seite1.string() + ".png"}, "", ordner);
  ASSERT_EQ(qr.status, 0) << qr.err;
  EXPECT_TRUE(qr.out.starts_with("NOTFALLBLATT / EMERGENCY\nAnna Müller")) << qr.out;
  EXPECT_NE(qr.out.find("ICE: Beat +41 79 111 22 33"), std::string::npos) << qr.out;

  // A picture attached, viewed in the window and saved where the dialog says.
  const fs::path scan = ordner / "scan.png";
  auto png = kv::testing::run({"qrencode", "-o", scan.string(), "-s", "8", "Patientenverfügung Anna Müller"}, "", ordner);
  ASSERT_EQ(png.status, 0) << png.err;
  ASSERT_TRUE(zweifa_schritt(t, schritt + "schritt('4 Weitere');" + warten_auf("q('input[aria-label=\"PDF oder Bild\"]')")));
  ASSERT_TRUE(t.datei_waehlen("input[aria-label=\"PDF oder Bild\"]", scan.string()));
  ASSERT_TRUE(zweifa_schritt(
      t, warten_auf("q('[data-dokument=\"Patientenverfügung\"]')") +
             "knopf('Ansehen', q('[data-dokument=\"Patientenverfügung\"]')).click();" +
             warten_auf("q('.dialog img.nf-dokument') && q('.dialog img.nf-dokument').complete && q('.dialog img.nf-dokument').naturalWidth > 0") +
             "if (text().includes('Das Dokument ist ein PDF.')) throw new Error('a picture shown as a PDF');"));
  foto(t, "e2e-notfall-dokument");
  const fs::path kopie = ordner / "vorsorge.jpg";
  ASSERT_TRUE(zweifa_schritt(t, "knopf('Herunterladen', q('.dialog')).click();"));
  ASSERT_TRUE(im_dialog_speichern(t, "Dokument speichern", ordner / "vorsorge", kopie)) << "the document was not saved";
  const auto inhalt_kopie = kv::datei::lesen(kopie);
  ASSERT_TRUE(inhalt_kopie);
  ASSERT_GT(inhalt_kopie->size(), 3u);
  EXPECT_EQ(inhalt_kopie->substr(0, 3), "\xFF\xD8\xFF");  // the JPEG the page made of the picture
  auto qr_kopie = kv::testing::run({"zbarimg", "-q", "--raw", "-Sbinary", kopie.string()}, "", ordner);
  EXPECT_EQ(qr_kopie.out, "Patientenverfügung Anna Müller") << qr_kopie.err;
}

}  // namespace
