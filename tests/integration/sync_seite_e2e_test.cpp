// End-to-end run of the real window program against the fake service: folder
// sync set up in the personal area's sub-tab. Signed in with the sign-in
// kept, a folder is added through the real folder dialog; that switches sync
// on, a pass uploads the folder and the view reaches "✓ Synchron" with its
// counts while the fake holds the files. Photograph of the view.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

const std::string SYNC_SEITE_HILFEN = EINGABE_HILFEN +
    "const knopf = (text) => [...document.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;";

bool sync_seite_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(SYNC_SEITE_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

class SyncSeite : public Fenster {};

TEST_F(SyncSeite, AFolderAddedThroughTheFolderDialogIsMirroredAndTheViewShowsItInSync) {
  if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  // The folder to mirror, beside a sibling whose name begins the same, so
  // that the dialog's location field completes nothing of its own.
  const fs::path fotos = daten_.pfad() / "lokal" / "Fotos";
  fs::create_directories(fotos / "Urlaub");
  fs::create_directories(daten_.pfad() / "lokal" / "Fotos alt");
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "a.txt", "erste Datei"));
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "Urlaub" / "strand.jpg", std::string(70000, 'j')));
  ASSERT_TRUE(kv::datei::atomar_schreiben(fotos / "Urlaub" / "notiz.md", "# Ferien\n"));

  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // Signed in with "Angemeldet bleiben": a sign-in is stored for the mirror.
  ASSERT_TRUE(sync_seite_schritt(
      t, warten_auf("q('form.anmeldung #benutzer') && [...document.querySelectorAll('.sprachen button')].length") +
             "[...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === 'Deutsch').click();" +
             warten_auf("document.documentElement.lang === 'de'") +
             "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
             "q('form.anmeldung input[type=\"checkbox\"]').click();" +
             warten_auf("q('form.anmeldung input[type=\"checkbox\"]').checked && !q('form.anmeldung button[type=\"submit\"]').disabled") +
             "q('form.anmeldung button[type=\"submit\"]').click();" +
             warten_auf("[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich'))") +
             "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('Persönlicher Bereich')).click();" +
             warten_auf("[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Synchronisation'))") +
             "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Synchronisation')).click();" +
             warten_auf("text().includes('Zuerst unten einen Ordner hinzufügen.') && knopf('＋ Ordner hinzufügen')")));

  // The real folder dialog, answered with the folder's path.
  ASSERT_TRUE(sync_seite_schritt(t, "knopf('＋ Ordner hinzufügen').click();"));
  std::string id = fenster_id("Ordner zum Synchronisieren wählen");
  ASSERT_NE(id, "") << "the folder dialog did not appear";
  bool hinzugefuegt = false;
  for (int versuch = 0; versuch < 3 && id != "" && !hinzugefuegt; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "30",
                fotos.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    auto r = t.skript(seite(SYNC_SEITE_HILFEN + warten_auf("text().includes('💻 ' + " + json(fotos.string()).dump() + ")", "", 30) +
                            "return true;"));
    hinzugefuegt = wert(r) == true;
    if (!hinzugefuegt) id = fenster_id("Ordner zum Synchronisieren wählen", 2s);
  }
  ASSERT_TRUE(hinzugefuegt) << "the folder did not reach the page";

  // The first folder switched sync on; a pass uploads it and the view says so.
  ASSERT_TRUE(sync_seite_schritt(
      t, warten_auf("q('input[type=\"checkbox\"]') && [...document.querySelectorAll('label.haken')].find((l) => "
                    "l.textContent.includes('Synchronisation aktivieren')).querySelector('input').checked") +
             warten_auf("text().includes('→ 🏠 Persönlicher Bereich/Fotos')") +
             warten_auf("/✓ Synchron · 3 im Ordner · 3 in der Cloud · zuletzt \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d/.test(q('.paar-zustand').textContent)",
                        "", 300)));
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/a.txt"), "erste Datei");
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/Urlaub/strand.jpg"), std::string(70000, 'j'));
  EXPECT_EQ(dienst.baum().inhalt("/Persoenlich/Fotos/Urlaub/notiz.md"), "# Ferien\n");
  foto(t, "e2e-sync");
}

}  // namespace
