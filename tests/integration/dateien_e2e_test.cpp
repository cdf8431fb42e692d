// End-to-end run of the real window program against the fake service: the
// archive and the personal area in the file browser (rename, move, trash,
// restore), a folder downloaded until the panel says "Fertig", and the
// settings dialog saved and opened again, a Windows-1252 text edited in the
// document window and saved as UTF-8, all in one run; then the update notice
// and a moderator's folder sizes and pattern search, a picture hit opened in the
// viewer over its folder. Photographs of each step.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

// Page helpers: typing into React inputs, rows, tree rows and buttons by their text.
const std::string DATEI_HILFEN = EINGABE_HILFEN +
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const namen = () => [...document.querySelectorAll('.dateiliste .zeile')].map((z) => z.dataset.name);"
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
    "const dialog = () => q('.dialog');"
    "const status = () => q('.statusleiste').textContent;";

// Puts the helpers in front of the step and "return true" behind it, so a step answers true unless
// it throws or returns a value of its own first. Each call is a fresh script: a const declared in
// one step has to be declared again in the next.
std::string datei_skript(const std::string& koerper) { return seite(DATEI_HILFEN + koerper + "\nreturn true;"); }

// Runs one step of page script; false (with the page's answer reported) when it failed.
bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(datei_skript(koerper));
  // Compares with true itself, so an error object or any other answer counts as failed.
  // ADD_FAILURE records the answer but does not stop the test; callers wrap the call in
  // ASSERT_TRUE for that.
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Opens the folders of a path one row at a time, from the shown folder.
std::string hinein(const std::vector<std::string>& teile) {
  std::string s;
  for (const auto& teil : teile) {
    // dump() turns the name into a quoted and escaped string literal, so quotes or backslashes in
    // a name cannot break the script.
    const std::string n = json(teil).dump();
    // The wait comes before each double click because the next row exists only once the folder
    // before it is listed. For {"Filme"} this waits for the row "Filme" and opens it; it does not
    // wait for the contents of the last folder, so callers add their own wait. An empty path gives
    // an empty script.
    s += warten_auf("zeile(" + n + ")") + "doppel(zeile(" + n + "));";
  }
  return s;
}

// Page script: the sign-in page in German, then signing in.
std::string auf_deutsch() {
  // The later steps find buttons and messages by their German text, so the language is fixed first
  // and the script goes on only when the page reports "de".
  return warten_auf("q('form.anmeldung #benutzer') && [...document.querySelectorAll('.sprachen button')].length") +
         "[...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === 'Deutsch').click();" +
         warten_auf("document.documentElement.lang === 'de'");
}
std::string anmelden(const std::string& name, const std::string& passwort) {
  // The submit button is clicked only once it is enabled, since a click on a disabled button does
  // nothing. The script ends with the click and does not wait for the answer; callers wait for a
  // row of the archive to know that the sign-in worked.
  return auf_deutsch() + "setzen(q('#benutzer'), " + json(name).dump() + "); setzen(q('#passwort'), " +
         json(passwort).dump() + ");" + warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
         "q('form.anmeldung button[type=\"submit\"]').click();";
}

// Starts the program against the fake service with WebDriver.
std::unique_ptr<Treiber> starten(const fs::path& daten, const kvfake::FakeDienst& dienst, const kvtest::PrivateSitzung& sitzung) {
  // The program gets its data folder and an environment that is built from the fake service and
  // the private session, so both must exist before this call and outlive the returned driver.
  auto t = std::make_unique<Treiber>(daten, std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. Each test therefore asserts offen() again before it uses the driver.
  EXPECT_TRUE(t->offen()) << t->fehler();
  // The time limit is set only on an open session. It is long because the waits of a step run
  // inside one page script, and a whole chain of them has to fit into the limit.
  EXPECT_TRUE(t->offen() && t->skript_zeitlimit(600s));
  return t;
}

// Adds nothing to Fenster; it gives these tests their own suite name. The data folder daten_ used
// in each test comes from the base class.
class Dateien : public Fenster {};

// The steps build on each other: each starts from the folder, names and open window the step
// before left behind. A failed step therefore ends the whole test through ASSERT_TRUE instead of
// letting the following ones fail for the wrong reason.
TEST_F(Dateien, BrowseTheArchiveEditATextChangeThePersonalAreaDownloadAFolderAndSaveTheSettings) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  auto& baum = dienst.baum();
  // The moderation trash is filled as well, so that its absence from the root listing below is a
  // real result and not just an empty service.
  baum.ordner("/_Papierkorb-Moderation");
  baum.datei("/_Papierkorb-Moderation/alt.mkv", "alt");
  // The two parts have different sizes, so the check of the downloaded files also notices parts
  // that were swapped or cut short.
  baum.datei("/Filme/Ferien/teil1.mkv", std::string(300'000, 'a'));
  baum.datei("/Filme/Ferien/teil2.mkv", std::string(200'000, 'b'));
  baum.datei("/Filme/liesmich.nfo", "hallo");
  baum.datei("/Persoenlich/Notiz.txt", "Notiz");
  baum.ordner("/Persoenlich/Briefe");
  baum.datei("/Persoenlich/Systemsicherung/stand.bin", "stand");
  // "Grüße aus Köln\r\nÄrger über Maße – 5 €" in Windows-1252.
  baum.datei("/Persoenlich/Brief.txt", "Gr\xFC\xDF" "e aus K\xF6ln\r\n\xC4rger \xFC" "ber Ma\xDF" "e \x96 5 \x80");
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  // Declared after the service and the session, so it is destroyed before them: the program is not
  // left running without its service or its display session when the test returns early.
  auto treiber = starten(daten_.pfad(), dienst, sitzung);
  ASSERT_TRUE(treiber->offen());
  Treiber& t = *treiber;

  // The row "Filme" appears only after the sign-in went through and the root was listed, so this
  // one wait covers both.
  ASSERT_TRUE(schritt(t, anmelden("anna", "geheim-1") + warten_auf("zeile('Filme')")));

  // The archive root shows neither the personal area nor the moderation trash, in the list or the tree.
  auto wurzel = t.skript(datei_skript(warten_auf("zeile('Filme')") +
                                "return [namen(), [...document.querySelectorAll('.baumzeile')].map((z) => z.dataset.pfad)];"));
  // The loops below need the two lists; an error answer would have another shape and is printed
  // here instead.
  ASSERT_TRUE(wert(wurzel).is_array()) << wurzel.dump();
  // The outer loop runs twice: over the names in the file list, then over the paths in the tree.
  for (const auto& liste : wert(wurzel))
    for (const auto& n : liste) {
      // Searches for a part of the text because the tree holds paths such as "/Persoenlich" while
      // the list holds bare names; one check fits both.
      EXPECT_EQ(n.get<std::string>().find("Persoenlich"), std::string::npos) << wurzel.dump();
      EXPECT_EQ(n.get<std::string>().find("_Papierkorb-Moderation"), std::string::npos) << wurzel.dump();
    }
  ASSERT_TRUE(schritt(t, hinein({"Filme"}) + warten_auf("zeile('Ferien') && zeile('liesmich.nfo')")));
  foto(t, "e2e-dateien-archiv");

  // A Windows-1252 text in the personal area, edited in the document window
  // and saved as UTF-8 with CR LF.
  ASSERT_TRUE(schritt(t, "const perso = () => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'));" +
                 warten_auf("perso()") + "perso().click();" +
                 warten_auf("zeile('Brief.txt')") + "doppel(zeile('Brief.txt'));"));
  // Taken while the session still points at the main window; it is needed to tell the two windows
  // apart and to come back later.
  const std::string haupt = t.fenster_griff();
  std::vector<std::string> griffe;
  // The document window opens some time after the double click, so the handles are polled, at most
  // 600 times with 50 ms between, about 30 seconds. The sleep sits in the loop's step and so runs
  // once more after the second handle was found.
  for (int i = 0; i < 600 && griffe.size() < 2; ++i, std::this_thread::sleep_for(50ms)) griffe = t.fenster_griffe();
  ASSERT_EQ(griffe.size(), 2u) << "the document window is no window of the session";
  // WebDriver promises no order for the handles, so the new window is the one that is not the main
  // window.
  const std::string dokument = griffe[0] == haupt ? griffe[1] : griffe[0];
  // Scripts run in the window the session points at; without the switch the next step would look
  // for the editor in the main window.
  ASSERT_TRUE(t.fenster_wechseln(dokument));

  // The text the editor should hold after the edit, with plain LF between its lines; the CR LF
  // form for the saved file is derived from it below.
  const std::string neu = "Grüße aus Köln\nÄrger über Maße – 5 €\nNeue Zeile: Straße";
  // The editor's blocks are the lines; a new line is Enter at the end, then typed text.
  ASSERT_TRUE(schritt(t, warten_auf("q('.office-dokument')") +
                 "const feld = q('.office-dokument');"
                 "const text = [...feld.children].map((b) => b.textContent).join('\\n');"
                 "if (text !== 'Grüße aus Köln\\nÄrger über Maße – 5 €') throw new Error('read as: ' + text);"
                 "feld.focus();"
                 "getSelection().selectAllChildren(feld.lastElementChild); getSelection().collapseToEnd();"
                 "feld.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
                 "document.execCommand('insertText', false, 'Neue Zeile: Straße');" +
                 warten_auf("knopf('💾 Speichern')") + "knopf('💾 Speichern').click();" +
                 warten_auf("q('.office-stand') && q('.office-stand').textContent.startsWith('✓ Gespeichert')")));
  foto(t, "e2e-dokument-gespeichert");
  std::string erwartet = neu;
  // Puts a CR before each LF. The insertion moves the LF to i + 1, so i += 2 steps past it and the
  // same LF is not found again. "a\nb" has its LF at 1, becomes "a\r\nb", and the search goes on
  // at 3.
  for (std::size_t i = 0; (i = erwartet.find('\n', i)) != std::string::npos; i += 2) erwartet.insert(i, "\r");
  // A comparison of the stored bytes, so it fails on a wrong encoding as well as on line ends that
  // were changed.
  EXPECT_EQ(baum.inhalt("/Persoenlich/Brief.txt"), erwartet);

  // The main window's list shows the saved size.
  ASSERT_TRUE(t.fenster_wechseln(haupt));
  // The list shows bytes, not characters. The lines take 17, 28 and 19 bytes in UTF-8, because
  // umlauts and ß need two and the dash and the euro sign three; with two CR LF that makes 68, so
  // the row must read "68 B". The expected text is taken from the string, so it follows a change
  // of the sample.
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Brief.txt') && zeile('Brief.txt').querySelector('.groesse').textContent === " +
                                    json(std::to_string(erwartet.size()) + " B").dump())));

  // Personal area: rename, move into "Briefe", delete into the trash, restore.
  ASSERT_TRUE(schritt(t, warten_auf("zeile('Notiz.txt')") + "zeile('Notiz.txt').click();" + warten_auf("knopf('✎ Umbenennen')") +
                 "knopf('✎ Umbenennen').click();" + warten_auf("dialog() && dialog().querySelector('input')") +
                 "setzen(dialog().querySelector('input'), 'Merkzettel');" + "knopf('Umbenennen', dialog()).click();" +
                 warten_auf("zeile('Merkzettel.txt') && !dialog()")));
  // Only "Merkzettel" was typed; the program kept the ending ".txt". Asking the service as well
  // shows that the rename reached it and not just the list on the page.
  EXPECT_TRUE(baum.existiert("/Persoenlich/Merkzettel.txt"));
  EXPECT_FALSE(baum.existiert("/Persoenlich/Notiz.txt"));

  // knopf() compares the whole text and skips disabled buttons. Waiting for "⇄ Verschieben" thus
  // waits until the selection has enabled it, and the target folder has to be picked in the
  // dialog's own tree before "Hierher verschieben" can be clicked.
  ASSERT_TRUE(schritt(t, "zeile('Merkzettel.txt').click();" + warten_auf("knopf('⇄ Verschieben')") + "knopf('⇄ Verschieben').click();" +
                 warten_auf("dialog() && dialog().querySelector('.baumzeile[data-pfad=\"/Persoenlich/Briefe\"]')") +
                 "dialog().querySelector('.baumzeile[data-pfad=\"/Persoenlich/Briefe\"]').click();" +
                 warten_auf("knopf('Hierher verschieben', dialog())") + "knopf('Hierher verschieben', dialog()).click();" +
                 warten_auf("!dialog() && !zeile('Merkzettel.txt') && status().includes('1 Eintrag verschoben')")));
  EXPECT_TRUE(baum.existiert("/Persoenlich/Briefe/Merkzettel.txt"));

  // The button with the bin opens the question and the plain "Löschen" in the dialog confirms it.
  // The icon is what keeps the two texts apart, so the second search is also limited to the
  // dialog.
  ASSERT_TRUE(schritt(t, hinein({"Briefe"}) + warten_auf("zeile('Merkzettel.txt')") + "zeile('Merkzettel.txt').click();" +
                 warten_auf("knopf('🗑 Löschen')") + "knopf('🗑 Löschen').click();" +
                 warten_auf("dialog() && knopf('Löschen', dialog())") + "knopf('Löschen', dialog()).click();" +
                 warten_auf("!dialog() && !zeile('Merkzettel.txt')")));
  EXPECT_FALSE(baum.existiert("/Persoenlich/Briefe/Merkzettel.txt"));
  std::vector<std::string> im_korb;
  // The test does not assume how the trash names its subfolders; it searches everything below it
  // for the file name.
  for (const auto& p : baum.unter("/Persoenlich/_Papierkorb"))
    if (p.ends_with("Merkzettel.txt")) im_korb.push_back(p);
  // None would mean the file was deleted for good, more than one that it was copied. It also
  // guards the access to im_korb[0] below.
  ASSERT_EQ(im_korb.size(), 1u);
  // The folders between the trash and the file, opened one after another.
  std::vector<std::string> teile;
  // Cuts off the trash's own path with its closing slash, so the rest starts with the first folder
  // inside.
  std::string rest = im_korb[0].substr(std::string("/Persoenlich/_Papierkorb/").size());
  // Takes one folder per round up to the next slash. A rest of "x/Briefe/Merkzettel.txt" gives "x"
  // and "Briefe"; the file name has no slash after it, so it stays in rest and is not opened as a
  // folder.
  for (std::size_t i; (i = rest.find('/')) != std::string::npos; rest = rest.substr(i + 1)) teile.push_back(rest.substr(0, i));
  // The restore is started from inside the trash, so the path has to be opened first; the status
  // line is the sign that the service has answered.
  ASSERT_TRUE(schritt(t, warten_auf("knopf('🗑 Papierkorb')") + "knopf('🗑 Papierkorb').click();" + hinein(teile) +
                 warten_auf("zeile('Merkzettel.txt')") + "zeile('Merkzettel.txt').click();" +
                 warten_auf("knopf('↩ Wiederherstellen')") + "knopf('↩ Wiederherstellen').click();" +
                 warten_auf("status().includes('Wiederhergestellt – wieder am alten Ort.')")));
  // The file must be back in "Briefe", the folder it was deleted from, and not at the top of the
  // personal area.
  EXPECT_TRUE(baum.existiert("/Persoenlich/Briefe/Merkzettel.txt"));
  foto(t, "e2e-dateien-papierkorb");

  // Nothing leaves the system backups: "🔗 Shared" is off there and in the trash, and the back end refuses a move out.
  const std::string shared_knopf = "const shared = () => [...document.querySelectorAll('button')].find((k) => k.textContent.trim() === '🔗 Shared');";
  // shared() also finds a disabled button, which knopf() would skip. The title is checked each
  // time because it gives the reason: in the trash it speaks of restoring, in the backups of
  // "Computer-Backup". Waiting for aria-selected makes sure the button is off with a file selected
  // and not merely for want of a selection.
  ASSERT_TRUE(schritt(t, shared_knopf + warten_auf("shared() && shared().disabled && shared().title.includes('Wiederherstellen')") +
                 "q('.baumzeile[data-pfad=\"/Persoenlich/Systemsicherung\"]').click();" + warten_auf("zeile('stand.bin')") +
                 "zeile('stand.bin').click();" +
                 warten_auf("zeile('stand.bin').getAttribute('aria-selected') === 'true' && shared().disabled && shared().title.includes('Computer-Backup')")));
  foto(t, "e2e-dateien-systemsicherung");
  // Calls the back end directly, past the disabled buttons. The script returns the caught error
  // for the checks below, or 'moved' if the call went through.
  auto verweigert = t.skript(datei_skript(
      "try { await b.invoke('perso_rename', {path: '/Persoenlich/Systemsicherung/stand.bin', target: '/Persoenlich/stand.bin', isDir: false}); }"
      "catch (e) { return e; } return 'moved';"));
  EXPECT_EQ(wert(verweigert).value("message", ""),
            "Systemsicherungen verwaltest du unter 💻 Computer-Backup – hier nichts ändern, sonst sind alle Stände dieses "
            "Geräts unbrauchbar.")
      << verweigert.dump();
  // The refusal must also have left the file where it was, with its contents unchanged.
  EXPECT_EQ(baum.inhalt("/Persoenlich/Systemsicherung/stand.bin"), "stand");

  // A folder of the archive into the queue; the panel shows each file until "Fertig".
  ASSERT_TRUE(schritt(t, "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Archiv')).click();" +
                 warten_auf("zeile('Filme')") + hinein({"Filme"}) + warten_auf("zeile('Ferien')") + "zeile('Ferien').click();" +
                 warten_auf("knopf('⬇ Herunterladen')") + "knopf('⬇ Herunterladen').click();" +
                 warten_auf("status().includes('2 Datei(en) zur Warteschlange hinzugefügt')") +
                 warten_auf("document.querySelectorAll('.downloadpanel .job.done').length === 2 && "
                            "[...document.querySelectorAll('.downloadpanel .job.done .jobzustand')].every((z) => z.textContent.startsWith('Fertig'))")));
  // The downloads land in the test's own data folder, and the chosen folder is created again
  // there, so the files are expected below "Ferien".
  const fs::path ziel = daten_.pfad() / "Downloads";
  EXPECT_EQ(fs::file_size(ziel / "Ferien" / "teil1.mkv"), 300'000u);
  EXPECT_EQ(fs::file_size(ziel / "Ferien" / "teil2.mkv"), 200'000u);
  foto(t, "e2e-dateien-downloads");

  // Settings: change, save, open again.
  ASSERT_TRUE(schritt(t, "q('.werkzeuge button[title=\"Einstellungen\"]').click();" + warten_auf("dialog() && dialog().querySelector('input[name=konflikt]')") +
                 "dialog().querySelectorAll('input[name=konflikt]')[1].click();" +
                 "setzen(dialog().querySelector('input[type=number]'), '500');" + "knopf('Speichern', dialog()).click();" +
                 warten_auf("!dialog()") + "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
                 warten_auf("dialog() && dialog().querySelector('input[name=konflikt]')") +
                 "const k = dialog().querySelectorAll('input[name=konflikt]');"
                 "if (!k[1].checked || dialog().querySelector('input[type=number]').value !== '500') throw new Error('not kept');"));
  foto(t, "e2e-einstellungen");
  // The dialog is closed without saving, so the answer of get_settings shows what the earlier save
  // stored.
  auto gespeichert = t.skript(datei_skript("knopf('Abbrechen', dialog()).click(); return await b.invoke('get_settings');"));
  // The second of the "konflikt" choices, index 1, is stored as "skip"; a change in their order on
  // the page breaks this check.
  EXPECT_EQ(wert(gespeichert).value("onConflict", ""), "skip") << gespeichert.dump();
  // The number typed as text comes back as a number. The default -1 makes a missing entry fail.
  EXPECT_EQ(wert(gespeichert).value("bandwidthKbps", -1), 500) << gespeichert.dump();
}

// Runs without an account: the notice has to show over the sign-in page, before anyone signs in.
TEST_F(Dateien, TheUpdateNoticeAppearsAfterTheStartAndRemindsLater) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  // The offer is placed before the program starts, because the notice is expected right after the
  // start.
  dienst.update_anbieten("9.9.9");
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto treiber = starten(daten_.pfad(), dienst, sitzung);
  ASSERT_TRUE(treiber->offen());
  Treiber& t = *treiber;

  // The language comes first, since the dialog is recognised by its German words.
  ASSERT_TRUE(schritt(t, auf_deutsch() + warten_auf("dialog() && dialog().textContent.includes('🎉 Neue Version verfügbar') && "
                                                    "dialog().textContent.includes('Version 9.9.9 ist da')")));
  foto(t, "e2e-update-hinweis");
  // Putting the notice off closes the dialog but leaves a button with the version, through which
  // the notice can be shown again.
  ASSERT_TRUE(schritt(t, "knopf('Später erinnern', dialog()).click();" +
                 warten_auf("!dialog() && knopf('🎉 Version 9.9.9 verfügbar – anzeigen')")));
}

TEST_F(Dateien, AModeratorCountsFolderSizesAndSearchesByPattern) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  // Unlike "anna", this account has "moderator=1" among its entries; the folder sizes and the
  // pattern search are used with it.
  dienst.nutzer_anlegen("mia", {"geheim-2", false, "", "perso_quota=1073741824 moderator=1", true});
  auto& baum = dienst.baum();
  // The sizes are chosen for the texts checked below: "Ferien" holds 3000 + 2000 = 5000 bytes with
  // its subfolder, and 5000 / 1024 gives "4.9 KB", while "Kurz" stays at "500 B". With the two
  // pictures there are five files below "/Filme", hence "in 5 Dateien". Another file here changes
  // that count.
  baum.datei("/Filme/Ferien/teil1.mkv", std::string(3000, 'a'), "mia");
  baum.datei("/Filme/Ferien/Extras/teil2.mkv", std::string(2000, 'b'), "mia");
  baum.datei("/Filme/Kurz/info.nfo", std::string(500, 'c'), "mia");
  static const char PNG[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\xfc\xcf\xc0\x50\x0f\x00\x04\x85\x01\x80\x84\xa9\x8c\x21\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length is given because the data contains zero bytes, at which a plain C string would end;
  // the minus one drops the literal's own terminator. Two pictures are needed so that the viewer
  // can say "2 von 2" although the pattern finds only b.png.
  for (const char* name : {"/Filme/Bilder/a.png", "/Filme/Bilder/b.png"}) baum.datei(name, std::string(PNG, sizeof PNG - 1), "mia");
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto treiber = starten(daten_.pfad(), dienst, sitzung);
  ASSERT_TRUE(treiber->offen());
  Treiber& t = *treiber;

  // For a row that is not there yet the function gives no text, so a comparison with it is simply
  // false and the wait goes on.
  const std::string groesse = "(n) => zeile(n) && zeile(n).querySelector('.groesse').textContent";
  ASSERT_TRUE(schritt(t, anmelden("mia", "geheim-2") + warten_auf("zeile('Filme')") + hinein({"Filme"}) +
                 warten_auf("zeile('Ferien') && zeile('Kurz') && knopf('📊 Ordnergrössen')") + "knopf('📊 Ordnergrössen').click();" +
                 "const g = " + groesse + ";" +
                 warten_auf("g('Ferien') === '4.9 KB' && g('Kurz') === '500 B' && "
                            "[...document.querySelectorAll('p.leise')].some((p) => p.textContent.includes('in 5 Dateien'))")));
  foto(t, "e2e-moderation-groessen");
  // Another folder: the size line and the sizes stay with the folder counted.
  ASSERT_TRUE(schritt(t, "const g = " + groesse + ";" + hinein({"Ferien"}) + warten_auf("zeile('Extras')") +
                 warten_auf("g('Extras') === '' && ![...document.querySelectorAll('p.leise')].some((p) => p.textContent.includes('in 5 Dateien'))")));

  // The search starts at the folder shown, now "Ferien", and goes into its subfolders: teil1.mkv
  // lies directly in it, teil2.mkv in "Extras", which makes two hits. The Enter key is sent as an
  // event because setting the value alone does not start the search.
  ASSERT_TRUE(schritt(t, "const feld = q('input[aria-label=\"Muster ab hier\"]'); setzen(feld, '*.mkv');"
                 "feld.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                 warten_auf("q('.trefferkopf') && q('.trefferkopf').textContent.startsWith('2 Treffer')") +
                 "const tx = q('.trefferliste').textContent;"
                 "if (!tx.includes('teil1.mkv') || !tx.includes('teil2.mkv') || tx.includes('info.nfo')) throw new Error(tx);"));
  foto(t, "e2e-moderation-muster");

  // A picture among the hits opens the viewer over the pictures of its folder.
  ASSERT_TRUE(schritt(t, "q('.trefferkopf button').click();" + warten_auf("!q('.trefferliste')") +
                 "q('.baumzeile[data-pfad=\"/Filme\"]').click();" + warten_auf("zeile('Bilder')") +
                 "const feld = q('input[aria-label=\"Muster ab hier\"]'); setzen(feld, '*b.png');"
                 "feld.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                 warten_auf("q('.trefferkopf') && q('.trefferkopf').textContent.startsWith('1 Treffer') && q('.treffer')") +
                 "doppel(q('.treffer'));" +
                 warten_auf("q('.bildbetrachter') && q('.bildbetrachter .bildleiste').textContent.includes('b.png · 70 B · 2 von 2') && "
                            "q('.bildbetrachter img') && q('.bildbetrachter img').naturalWidth === 1")));
  foto(t, "e2e-moderation-bild-aus-treffer");
}

// Two files picked in the inbox's GTK dialog (answered on the display) are
// uploaded into one batch folder of "/Upload" and end "done" in the list;
// the inbox photographed in both languages.
TEST_F(Dateien, TwoFilesPickedInTheInboxDialogEndUploaded) {
  // A missing xdotool fails the test with a hint instead of skipping it, so the gap is noticed.
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.baum().ordner("/Upload");
  dienst.baum().datei("/Filme/a.mkv", "a");
  const fs::path musik = daten_.pfad() / "Musik";
  fs::create_directories(musik);
  // Different letters and lengths, so the comparison at the end notices contents that were mixed
  // up between the two files.
  const std::string lied(300'000, 'l'), film(200'000, 'f');
  std::ofstream(musik / "Lied.mp3", std::ios::binary) << lied;
  std::ofstream(musik / "Film.mkv", std::ios::binary) << film;
  std::ofstream(musik / "cover.jpg", std::ios::binary) << "kein Medium";  // hidden by the dialog's filter
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto treiber = starten(daten_.pfad(), dienst, sitzung);
  ASSERT_TRUE(treiber->offen());
  Treiber& t = *treiber;

  // The last click opens a window outside the page, which page scripts cannot reach; from here on
  // the dialog is driven by key strokes.
  ASSERT_TRUE(schritt(t, anmelden("anna", "geheim-1") + warten_auf("zeile('Upload')") + "doppel(zeile('Upload'));" +
                         warten_auf("knopf('Dateien auswählen …')") + "knopf('Dateien auswählen …').click();"));
  std::string id = fenster_id("Dateien auswählen");
  ASSERT_NE(id, "") << "the file dialog did not appear";
  // Into the folder through the location field, then every file the filter
  // shows. On a slow machine the folder may not be listed yet when the keys
  // come: while the dialog stays open, the keys are given again.
  const std::string gewaehlt = "q('.eingang-zeile') && q('.eingang-zeile').textContent === '2 Datei(en) werden hochgeladen.'";
  bool angekommen = false;
  // At most three rounds. An empty id means that the dialog is gone, and then no more keys are
  // sent, since they would have no window to go to.
  for (int versuch = 0; versuch < 3 && id != "" && !angekommen; ++versuch) {
    // Ctrl+L opens the dialog's location field. The slash at the end makes the text name the
    // folder itself.
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "0.5", "type", "--delay", "30", musik.string() + "/"});
    // The first Return goes into the folder, Ctrl+A selects the files shown and the second Return
    // accepts them. The pauses give the dialog time to react between the keys.
    tasten(id, {"sleep", "0.5", "key", "Return", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "sleep", "0.5", "key", "Return"});
    // Uses skript() and not schritt(), because a miss is expected here and must not be recorded as
    // a failure while another round is possible.
    angekommen = wert(t.skript(datei_skript(warten_auf(gewaehlt, "", 30)))) == true;
    if (!angekommen) id = fenster_id("Dateien auswählen", 2s);
  }
  ASSERT_TRUE(angekommen) << "the two files did not reach the page through the dialog";
  // Counts all rows and the finished ones, so a third upload fails the step just as an unfinished
  // one does.
  ASSERT_TRUE(schritt(t, warten_auf(gewaehlt) + warten_auf("document.querySelectorAll('.uploadliste .job').length === 2 && "
                                                           "document.querySelectorAll('.uploadliste .job.done').length === 2")));
  auto zeilen = t.skript(datei_skript(
      "return [...document.querySelectorAll('.uploadliste .job')].map((z) => [z.querySelector('.jobname').textContent, z.querySelector('.jobzustand').textContent]);"));
  // The whole array is compared, so the order counts too: Film.mkv stands before Lied.mp3.
  EXPECT_EQ(wert(zeilen), json::array({json::array({"Film.mkv", "Erfolgreich hochgeladen – danke!"}),
                                       json::array({"Lied.mp3", "Erfolgreich hochgeladen – danke!"})}))
      << zeilen.dump();
  // Three entries are the batch folder and the two files in it; a fourth would show that cover.jpg
  // was sent as well.
  auto unter = dienst.baum().unter("/Upload", "");
  ASSERT_EQ(unter.size(), 3u) << ::testing::PrintToString(unter);
  // The first entry is the batch folder, listed with a closing slash, which is cut off here so
  // that the file names can be added with their own.
  const std::string stapel = unter[0].substr(0, unter[0].size() - 1);
  EXPECT_EQ(dienst.baum().inhalt(stapel + "/Lied.mp3", ""), lied);
  EXPECT_EQ(dienst.baum().inhalt(stapel + "/Film.mkv", ""), film);
  foto(t, "e2e-uploads-eingang-de");

  // The same inbox in English.
  ASSERT_TRUE(schritt(t, "q('.werkzeuge button[title=\"Einstellungen\"]').click();" + warten_auf("dialog() && dialog().querySelectorAll('input[name=sprache]').length === 2") +
                         "dialog().querySelectorAll('input[name=sprache]')[1].click();" + "knopf('Speichern', dialog()).click();" +
                         warten_auf("document.documentElement.lang === 'en' && zeile('Upload')") + "doppel(zeile('Upload'));" +
                         warten_auf("knopf('Choose files …') && document.querySelectorAll('.uploadliste .job.done').length === 2 && "
                                    "q('nav.kopf').textContent.includes('Personal area')")));
  foto(t, "e2e-uploads-eingang-en");
}

}  // namespace
