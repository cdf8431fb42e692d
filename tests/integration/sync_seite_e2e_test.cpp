// End-to-end runs of the real window program against the fake service in the
// personal area's sub-tabs "Synchronisation" and "Werkzeuge".
// Folder sync: signed in with the sign-in kept, a folder is added through the
// real folder dialog; that switches sync on, a pass uploads the folder and the
// view reaches "✓ Synchron" with its counts while the fake holds the files;
// a sub-folder deleted on the computer waits for the answer in the view and
// goes to the server's trash. Tools: the drive card mounts the personal area
// (rclone over FUSE against the service's WebDAV face) into a folder chosen in
// the real dialog and disconnects it; a Nextcloud connection over TLS is added
// and the transfer view copies a file "nach Korvane". Photographs of the three
// cards in German and English.
#include "cloud/laufwerk.hpp"
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

const std::string SYNC_SEITE_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => wo && [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const karte = (art) => q('section.karte.' + art);"
    "const zustand = () => q('.paar-zustand')?.textContent ?? '';"
    "const haken = (teil) => [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes(teil))?.querySelector('input');";

bool sync_seite_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(SYNC_SEITE_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Page script: anna signs in in German with "Angemeldet bleiben", then the
// personal area's sub-tab `unter` opens.
std::string angemeldet_im_reiter(const std::string& unter) {
  return warten_auf("q('form.anmeldung #benutzer') && [...document.querySelectorAll('.sprachen button')].length") +
         "[...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === 'Deutsch').click();" +
         warten_auf("document.documentElement.lang === 'de'") + "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
         "q('form.anmeldung input[type=\"checkbox\"]').click();" +
         warten_auf("q('form.anmeldung input[type=\"checkbox\"]').checked && !q('form.anmeldung button[type=\"submit\"]').disabled") +
         "q('form.anmeldung button[type=\"submit\"]').click();" + reiter_oeffnen("Persönlicher Bereich", unter);
}

// Clicks the page's button `knopf_text`, then answers the real folder dialog
// titled `titel` with `ordner` until the page shows `gezeigt` (a JS condition).
bool ordner_im_dialog(Treiber& t, const std::string& knopf_text, const std::string& titel, const fs::path& ordner,
                      const std::string& gezeigt) {
  if (!sync_seite_schritt(t, "knopf(" + json(knopf_text).dump() + ").click();")) return false;
  std::string id = fenster_id(titel);
  for (int versuch = 0; versuch < 3 && id != ""; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "30",
                ordner.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    if (wert(t.skript(seite(SYNC_SEITE_HILFEN + warten_auf(gezeigt, "", 30) + "return true;"))) == true) return true;
    id = fenster_id(titel, 2s);
  }
  ADD_FAILURE() << "the folder " << ordner << " did not reach the page through the dialog \"" << titel << "\"";
  return false;
}

// Page script: the program switched to English in the settings dialog, which
// builds the page anew; then the personal area's sub-tab `unter` opens again.
std::string auf_englisch(const std::string& unter) {
  return "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
         warten_auf("q('.dialog') && q('.dialog').querySelectorAll('input[name=sprache]').length === 2") +
         "q('.dialog').querySelectorAll('input[name=sprache]')[1].click();" + "knopf('Speichern', q('.dialog')).click();" +
         warten_auf("document.documentElement.lang === 'en' && !q('.dialog')") + reiter_oeffnen("Personal area", unter);
}

// The photograph of the window with the card `art` scrolled into view, its
// top or, where the card is higher than the window, its end.
void karte_fotografieren(Treiber& t, const std::string& art, const std::string& name, bool ende = false) {
  ASSERT_TRUE(sync_seite_schritt(t, warten_auf("karte('" + art + "') && !/Lade …|Loading …/.test(karte('" + art + "').textContent)") + "karte('" +
                                        art + "').scrollIntoView({block: '" + (ende ? "end" : "start") + "'});"));
  foto(t, name);
}

class SyncSeite : public Fenster {};

TEST_F(SyncSeite, AFolderAddedThroughTheFolderDialogIsMirroredAndTheViewShowsItInSync) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  // The folder to mirror, beside a sibling whose name begins the same, so
  // that the dialog's location field completes nothing of its own. "Serie"
  // holds enough files that deleting it waits for an answer.
  const fs::path fotos = daten_.pfad() / "lokal" / "Fotos";
  fs::create_directories(fotos / "Urlaub");
  fs::create_directories(fotos / "Serie");
  fs::create_directories(daten_.pfad() / "lokal" / "Fotos alt");
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "a.txt", "erste Datei"));
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "Urlaub" / "strand.jpg", std::string(70000, 'j')));
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "Urlaub" / "notiz.md", "# Ferien\n"));
  for (int i = 1; i <= 12; ++i) ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "Serie" / ("bild-" + std::to_string(i) + ".txt"), "Bild"));

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // Signed in with "Angemeldet bleiben": a sign-in is stored for the mirror.
  ASSERT_TRUE(sync_seite_schritt(t, angemeldet_im_reiter("Synchronisation") +
                                        warten_auf("text().includes('Zuerst unten einen Ordner hinzufügen.') && knopf('＋ Ordner hinzufügen')")));
  ASSERT_TRUE(ordner_im_dialog(t, "＋ Ordner hinzufügen", "Ordner zum Synchronisieren wählen", fotos,
                               "text().includes('💻 ' + " + json(fotos.string()).dump() + ")"));

  // The first folder switched sync on; a pass uploads it and the view says so.
  ASSERT_TRUE(sync_seite_schritt(
      t, warten_auf("haken('Synchronisation aktivieren').checked") + warten_auf("text().includes('→ 🏠 Persönlicher Bereich/Fotos')") +
             warten_auf("/✓ Synchron · 15 im Ordner · 15 in der Cloud · zuletzt \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d/.test(zustand())",
                        "", 300)));
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/a.txt"), "erste Datei");
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/Urlaub/strand.jpg"), std::string(70000, 'j'));
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/Urlaub/notiz.md"), "# Ferien\n");
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/Serie/bild-12.txt"), "Bild");

  // Deletions mirrored: twelve of fifteen files gone locally wait for the
  // answer in the view, and "In den Papierkorb" moves them to the trash.
  ASSERT_TRUE(sync_seite_schritt(t, "haken('Löschungen übernehmen').click();" + warten_auf("haken('Löschungen übernehmen').checked")));
  fs::remove_all(fotos / "Serie");
  ASSERT_TRUE(sync_seite_schritt(
      t, warten_auf("zustand().startsWith('⚠ Wartet auf Bestätigung') && text().includes('12 Dateien wurden auf dem "
                    "Computer gelöscht. Auch im persönlichen Bereich löschen? Sie kommen dort in den Ordner „_Papierkorb“ (30 Tage).') && "
                    "knopf('In den Papierkorb')",
                    "", 300)));
  EXPECT_TRUE(dienst.baum().existiert("/Persoenlich/Fotos/Serie/bild-1.txt"));
  ASSERT_TRUE(sync_seite_schritt(
      t, "knopf('In den Papierkorb').click();" +
             warten_auf("/✓ Synchron · 3 im Ordner · 3 in der Cloud/.test(zustand()) && !text().includes('Dateien wurden "
                        "auf dem Computer gelöscht')",
                        "", 300)));
  EXPECT_FALSE(dienst.baum().existiert("/Persoenlich/Fotos/Serie/bild-1.txt"));
  std::size_t im_papierkorb = 0;
  for (const auto& p : dienst.baum().unter("/Persoenlich/_Papierkorb")) im_papierkorb += p.find("/Serie/bild-") != std::string::npos;
  EXPECT_EQ(im_papierkorb, 12u) << ::testing::PrintToString(dienst.baum().unter("/Persoenlich/_Papierkorb"));
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/a.txt"), "erste Datei");
  karte_fotografieren(t, "sync", "e2e-sync-de");

  ASSERT_TRUE(sync_seite_schritt(t, auf_englisch("Synchronisation") + warten_auf("/✓ In sync · 3 in the folder/.test(zustand())")));
  karte_fotografieren(t, "sync", "e2e-sync-en");
}

// Unmounts the drive's folder when the test ends, also when it failed.
struct LaufwerkAushaengen {
  fs::path ziel;
  ~LaufwerkAushaengen() {
    if (kv::cloud::ist_eingehaengt(ziel)) kvtest::PrivateSitzung::lauf({"fusermount3", "-uz", ziel.string()}, {});
  }
};

TEST_F(SyncSeite, TheDriveMountsThePersonalAreaAndTheTransferViewCopiesANextcloudFileToKorvane) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  // The service's WebDAV face: nginx in front of the fake passes "/dav/" to
  // rclone's WebDAV server over a folder that holds the account's tree.
  const fs::path konto = daten_.pfad() / "konto";
  fs::create_directories(konto / "Persoenlich");
  ASSERT_TRUE(kv::datei::atomar_schreiben(konto / "Persoenlich" / "da.txt", "vom Dienst"));
  kvtest::RcloneWebdav dav(konto, "anna", "geheim-1", "/dav");
  kvtest::Nginx nginx(daten_.pfad() / "nginx", dienst.zertifikate(), dienst.basis(),
                      "    location /dav/ { client_max_body_size 1g; proxy_pass " + dav.adresse() + "; }\n");
  // nginx answers listings from files: the archive's root and the personal area, empty.
  nginx.liste("/", json::array());
  nginx.liste("/Persoenlich", json::array());
  // The Nextcloud stand-in over TLS with the test CA's certificate.
  const fs::path wolke = daten_.pfad() / "nextcloud";
  fs::create_directories(wolke);
  ASSERT_TRUE(kv::datei::atomar_schreiben(wolke / "Bericht.txt", "aus der Wolke"));
  kvtest::RcloneWebdav nextcloud(wolke, "anna", "app-pw", "/remote.php/dav/files/anna", &dienst.zertifikate());
  // The drive's folder, beside a sibling whose name begins the same.
  const fs::path ziel = daten_.pfad() / "Laufwerk";
  fs::create_directories(ziel);
  fs::create_directories(daten_.pfad() / "Laufwerk alt");
  LaufwerkAushaengen aushaengen{ziel};

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);
  umgebung.push_back("KORVANE_DIENST_BASIS=" + nginx.basis());
  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // The drive: a folder from the real dialog, mounted, the service's files in it.
  ASSERT_TRUE(sync_seite_schritt(t, angemeldet_im_reiter("Werkzeuge") + warten_auf("knopf('Einbinden', karte('laufwerk'))")));
  ASSERT_TRUE(ordner_im_dialog(t, "Leeren Ordner für das Laufwerk wählen", "Leeren Ordner für das Laufwerk wählen", ziel,
                               "karte('laufwerk')?.textContent.includes('Ordner: ' + " + json(ziel.string()).dump() + ")"));
  ASSERT_TRUE(sync_seite_schritt(t, "knopf('Einbinden', karte('laufwerk')).click();" +
                                        warten_auf("karte('laufwerk')?.textContent.includes('✓ ' + " + json(ziel.string()).dump() +
                                                       " + ' · persönlicher Bereich') && knopf('Trennen', karte('laufwerk'))",
                                                   "", 180)));
  EXPECT_TRUE(kv::cloud::ist_eingehaengt(ziel));
  EXPECT_EQ(kv::datei::lesen(ziel / "da.txt").value_or(""), "vom Dienst");
  karte_fotografieren(t, "laufwerk", "e2e-laufwerk-de");
  ASSERT_TRUE(sync_seite_schritt(t, "knopf('Trennen', karte('laufwerk')).click();" + warten_auf("knopf('Einbinden', karte('laufwerk'))")));
  EXPECT_FALSE(kv::cloud::ist_eingehaengt(ziel));
  EXPECT_TRUE(fs::is_empty(ziel));

  // A Nextcloud connection under its default name (shown as its remote name), then one file "nach Korvane".
  ASSERT_TRUE(sync_seite_schritt(
      t, warten_auf("text().includes('Noch keine Verbindung.')") + "knopf('＋ Verbindung hinzufügen').click();" +
             warten_auf("q('.dialog input[type=password]')") + "const felder = q('.dialog').querySelectorAll('input[type=text]');" +
             "setzen(felder[1], " + json(nextcloud.adresse()).dump() + "); setzen(felder[2], 'anna');" +
             "setzen(q('.dialog input[type=password]'), 'app-pw');" + warten_auf("knopf('Verbinden', q('.dialog'))") +
             "knopf('Verbinden', q('.dialog')).click();" +
             warten_auf("!q('.dialog') && q('.verbindungen li[data-name=\"nextcloud\"]')", "", 180) +
             "knopf('Dateien übertragen', q('.verbindungen li[data-name=\"nextcloud\"]')).click();" +
             warten_auf("text().includes('☁ nextcloud ⇄ Persönlicher Bereich') && q('.seite-cloud li[data-name=\"Bericht.txt\"]')") +
             "q('.seite-cloud li[data-name=\"Bericht.txt\"]').click();" + warten_auf("knopf('nach Korvane')") +
             "knopf('nach Korvane').click();" +
             warten_auf("q('.cloud-job') && q('.cloud-job').textContent.startsWith('Kopieren „Bericht.txt“ → Korvane') && "
                        "q('.cloud-job .job-meldung')?.textContent === 'Fertig.'",
                        "", 180)));
  EXPECT_EQ(kv::datei::lesen(konto / "Persoenlich" / "Bericht.txt").value_or(""), "aus der Wolke");
  EXPECT_EQ(kv::datei::lesen(wolke / "Bericht.txt").value_or(""), "aus der Wolke");
  karte_fotografieren(t, "cloud", "e2e-cloud-de", true);

  ASSERT_TRUE(sync_seite_schritt(t, auf_englisch("Tools") + warten_auf("knopf('Mount', karte('laufwerk')) && text().includes('☁ Cloud connections')")));
  karte_fotografieren(t, "laufwerk", "e2e-laufwerk-en");
  karte_fotografieren(t, "cloud", "e2e-cloud-en", true);
}

}  // namespace
