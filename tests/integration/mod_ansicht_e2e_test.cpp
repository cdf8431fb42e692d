// The moderation, download and hoster tabs of the archive in the real
// program, driven like a moderator against the fake service: a renaming job
// planned, accepted and undone; the moderators' chat with a message of
// another moderator and the badge; a restore from the moderation trash;
// a usenet search with more results, loading with the password given later;
// hoster links and a DLC container checked, a package started, an image
// captcha answered and another opening the captcha window. Photographs of
// every tab.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

constexpr const char* KONTO = "Mod Ansicht Passwort 1";

const std::string HILFEN = EINGABE_HILFEN +
    "const text = () => document.body.innerText;"
    "const k = (t, wo = document) => [...wo.querySelectorAll('button')].find((x) => x.textContent.trim() === t);"
    "const frei = (t, wo = document) => k(t, wo) && !k(t, wo).disabled;"
    "const feld = (anfang, wo = document) => [...wo.querySelectorAll('label')].find((l) => l.textContent.startsWith(anfang))"
    "  ?.querySelector('input, textarea');"
    "const tippen = (el, v) => {"
    "  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
    "  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('input', {bubbles: true}));"
    "};"
    "const waehlen = (el, v) => {"
    "  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('change', {bubbles: true}));"
    "};"
    "const unter = (t) => [...document.querySelectorAll('.unterreiter button')].find((x) => x.textContent.includes(t));";

class ModAnsicht : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("mia", {KONTO, false, "", "moderator=1", true});
    auto& b = dienst_->baum();
    b.datei("/Serien/Kap/folge-a.mkv", "A");
    b.datei("/Serien/Kap/folge-b.mkv", "B");
    b.ordner("/Upload");
    b.datei("/_Papierkorb-Moderation/2026-12-01/Altes/Alt.mkv", "alt");
    auto& m = dienst_->mod();
    m.plan_ms = std::chrono::milliseconds(2000);
    bild_ = m.captcha_anlegen("bild", "rapidgator.example", "Folge.S01E01.mkv", 1800);
    fenster_ = m.captcha_anlegen("hcaptcha", "hoster.example", "Folge.S01E02.mkv", 1800);
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    dlc_ = daten_.pfad() / "paket.dlc";
    std::ofstream(dlc_) << "DLC-INHALT";
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(*dienst_, *sitzung_));
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(300s));
  }

  bool schritt(const std::string& koerper) {
    auto r = t_->skript(seite(HILFEN + koerper + "\nreturn true;"));
    if (wert(r) == true) return true;
    ADD_FAILURE() << r.dump();
    return false;
  }

  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
  std::string bild_, fenster_;
  fs::path dlc_;
};

TEST_F(ModAnsicht, AModeratorRenamesChatsRestoresSearchesUsenetAndFetchesFromHosters) {
  // Renaming: an http source and the top folders cannot be confirmed.
  ASSERT_TRUE(schritt(deutsch_anmelden("mia", KONTO) + reiter_oeffnen("Archiv", "Moderation") + warten_auf("feld('Link zur Episodenliste')") +
                      "tippen(feld('Link zur Episodenliste'), 'http://wiki.example/kap');" +
                      "k('Zielordner im Archiv').click();" + warten_auf("q('.dialog [data-pfad=\"/Serien\"]')") +
                      "if (!k('Wählen', q('.dialog')).disabled) throw new Error('/ can be picked');"
                      "q('.dialog [data-pfad=\"/Upload\"]').click();" + warten_auf("q('.dialog [data-pfad=\"/Upload\"]').getAttribute('aria-selected') === 'true'") +
                      "if (!k('Wählen', q('.dialog')).disabled) throw new Error('/Upload can be picked');"
                      "q('.dialog [data-pfad=\"/Serien\"] .twisty').click();" + warten_auf("q('.dialog [data-pfad=\"/Serien/Kap\"]')") +
                      "q('.dialog [data-pfad=\"/Serien/Kap\"]').click();" + warten_auf("frei('Wählen', q('.dialog'))") +
                      "k('Wählen', q('.dialog')).click();" + warten_auf("!q('.dialog') && text().includes('Zielordner im Archiv: /Serien/Kap')") +
                      "if (frei('Bestätigen')) throw new Error('an http source can be confirmed');"
                      "tippen(feld('Link zur Episodenliste'), 'https://wiki.example/kap');" + warten_auf("frei('Bestätigen')") +
                      "k('Bestätigen').click();" + warten_auf("q('.mod-detail') && q('.mod-detail').innerText.includes('⏳ KI arbeitet …')") +
                      warten_auf("q('.mod-detail').innerText.includes('📋 Plan bereit – bitte prüfen') && q('table.plan')", "", 30) +
                      "if (!q('table.plan').innerText.includes('Kap - S01E01.mkv')) throw new Error(q('table.plan').innerText);"));
  foto(*t_, "e2e-mod-umbenennung-plan");
  ASSERT_TRUE(schritt("k('✓ Annehmen').click();" + warten_auf("q('.dialog') && q('.dialog').innerText.includes('Plan annehmen?')") +
                      "k('OK', q('.dialog')).click();" + warten_auf("q('.mod-detail').innerText.includes('✓ Umbenannt')")));
  EXPECT_TRUE(dienst_->baum().existiert("/Serien/Kap/Kap - S01E01.mkv"));
  EXPECT_FALSE(dienst_->baum().existiert("/Serien/Kap/folge-a.mkv"));
  ASSERT_TRUE(schritt("k('↩ Rückgängig').click();" + warten_auf("q('.dialog') && q('.dialog').innerText.includes('Rückgängig machen?')") +
                      "k('OK', q('.dialog')).click();" + warten_auf("q('.mod-detail').innerText.includes('↩ Rückgängig gemacht')")));
  EXPECT_TRUE(dienst_->baum().existiert("/Serien/Kap/folge-a.mkv"));

  // Chat: Enter sends; another moderator's message arrives within a poll; the
  // badge shows on another sub-tab; the own message is deleted.
  ASSERT_TRUE(schritt("unter('Chat').click();" + warten_auf("q('.mod-chat textarea')") +
                      "tippen(q('.mod-chat textarea'), 'Hallo vom Test');"
                      "q('.mod-chat textarea').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                      warten_auf("q('.mod-nachrichten li.eigen') && q('.mod-nachrichten li.eigen').innerText.includes('Hallo vom Test')")));
  dienst_->mod().chat_schreiben("jonas", "Antwort von Jonas");
  ASSERT_TRUE(schritt(warten_auf("text().includes('Antwort von Jonas')", "", 30) + "unter('Protokoll').click();" +
                      warten_auf("text().includes('Letzte Moderator-Aktionen')")));
  foto(*t_, "e2e-mod-protokoll");
  dienst_->mod().chat_schreiben("jonas", "Noch eine");
  ASSERT_TRUE(schritt(warten_auf("unter('Chat').querySelector('.abzeichen')", "", 30) + "unter('Chat').click();" +
                      warten_auf("text().includes('Noch eine')")));
  foto(*t_, "e2e-mod-chat");
  ASSERT_TRUE(schritt("q('.mod-nachrichten li.eigen button[aria-label=\"Nachricht löschen\"]').click();" +
                      warten_auf("!q('.mod-nachrichten li.eigen')")));

  ASSERT_TRUE(schritt("unter('Neuheiten').click();" +
                      warten_auf("text().includes('Noch kein Lauf – der Abgleich läuft täglich um 6:10 Uhr auf dem Server.')")));
  foto(*t_, "e2e-mod-neuheiten");

  // Trash: not at the top level; inside a date folder one entry restored.
  ASSERT_TRUE(schritt("unter('Papierkorb').click();" + warten_auf("k('📁 2026-12-01')") +
                      "if (frei('↩ Wiederherstellen')) throw new Error('restore at the top level');"
                      "k('📁 2026-12-01').click();" + warten_auf("q('.mod-papierkorb input[aria-label=\"Altes\"]')") +
                      "q('.mod-papierkorb input[aria-label=\"Altes\"]').click();" + warten_auf("frei('↩ Wiederherstellen')") +
                      "k('↩ Wiederherstellen').click();" + warten_auf("text().includes('1 Eintrag wiederhergestellt.')")));
  EXPECT_TRUE(dienst_->baum().existiert("/Altes/Alt.mkv"));
  foto(*t_, "e2e-mod-papierkorb");

  // Usenet: a search of the first source (125 of the fake's 250 hits), more
  // results, a protected release loaded without its password, two more jobs
  // of which only the first shows loading.
  ASSERT_TRUE(schritt("unter('Download').click();" + warten_auf("q('input[aria-label=\"Suche\"]') && q('select[aria-label=\"Quelle\"]').value") +
                      "tippen(q('input[aria-label=\"Suche\"]'), 'Berg');" + warten_auf("frei('Suchen')") + "k('Suchen').click();" +
                      warten_auf("document.querySelectorAll('.usenet-treffer').length === 100 && frei('Mehr laden')") +
                      "k('Mehr laden').click();" + warten_auf("document.querySelectorAll('.usenet-treffer').length === 125 && !frei('Mehr laden')") +
                      "const zeilen = [...document.querySelectorAll('.usenet-treffer')];"
                      "const mit = zeilen.filter((z) => z.innerText.includes('Passwort')), ohne = zeilen.filter((z) => !z.innerText.includes('Passwort'));"
                      "const laden = (z) => k('⬇ Laden', z).click();"
                      "const bestaetigen = async () => {" + warten_auf("frei('Laden')") + "k('Laden').click();" +
                      warten_auf("!k('Laden')") + "};"
                      "laden(mit[0]); await bestaetigen();" +
                      warten_auf("[...document.querySelectorAll('.usenet-job')].some((j) => j.innerText.includes('🔒 Passwort nötig'))") +
                      "laden(ohne[0]); await bestaetigen(); laden(ohne[1]); await bestaetigen();" +
                      warten_auf("document.querySelectorAll('.usenet-job').length === 3")));
  ASSERT_TRUE(schritt(warten_auf("(([a, b, c]) => a.startsWith('🔒 Passwort nötig') && b.startsWith('⬇ ') && c === '⏳ wartet')"
                                 "([...document.querySelectorAll('.usenet-job .job-status')].map((s) => s.textContent))", "", 30)));
  foto(*t_, "e2e-mod-download");
  ASSERT_TRUE(schritt("k('🔑 Passwort eingeben').click();" + warten_auf("q('.usenet-job input[type=password]')") +
                      "tippen(q('.usenet-job input[type=password]'), 'Archiv 9');" + warten_auf("frei('Senden')") + "k('Senden').click();" +
                      warten_auf("text().includes('Passwort übernommen.')")));
  bool passwort_da = false;
  for (const auto& [id, pw] : dienst_->mod().usenet_passwoerter()) passwort_da = passwort_da || pw == "Archiv 9";
  EXPECT_TRUE(passwort_da);

  // Hoster: links checked and a package started; a DLC picked in the dialog.
  ASSERT_TRUE(schritt("unter('Hoster').click();" + warten_auf("feld('Links (einer pro Zeile)')") +
                      "tippen(feld('Links (einer pro Zeile)'), 'https://rapidgator.example/file/a.rar\\nhttps://rapidgator.example/file/b.rar');" +
                      warten_auf("frei('🔍 Prüfen')") + "k('🔍 Prüfen').click();" + warten_auf("q('.hoster-paket')") +
                      "waehlen(q('.hoster-paket select'), 'filme');" + warten_auf("frei('⬇ Herunterladen')") + "k('⬇ Herunterladen').click();" +
                      warten_auf("!q('.hoster-paket') && q('.hoster-lauf')") + "k('📄 DLC-Datei …').click();"));
  std::string id = fenster_id("DLC-Container wählen");
  ASSERT_NE(id, "") << "the file dialog did not appear";
  for (int versuch = 0; versuch < 3 && id != ""; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "30", dlc_.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    if (wert(t_->skript(seite(HILFEN + warten_auf("text().includes('paket.dlc')", "", 20) + "return true;"))) == true) break;
    id = fenster_id("DLC-Container wählen", 2s);
  }
  ASSERT_TRUE(schritt(warten_auf("text().includes('paket.dlc') && frei('🔍 Prüfen')") + "k('🔍 Prüfen').click();" +
                      warten_auf("text().includes('Container gelesen: 3 Links.')")));

  // Captchas: the image one answered here, the other one in the captcha window.
  ASSERT_TRUE(schritt(warten_auf("document.querySelectorAll('.captcha').length === 2") +
                      "k('Lösen', [...document.querySelectorAll('.captcha')].find((c) => c.innerText.includes('S01E01'))).click();" +
                      warten_auf("q('.captcha-bild img') && feld('Was steht im Bild?')") +
                      "tippen(feld('Was steht im Bild?'), 'x7k');" + warten_auf("frei('Senden', q('.captcha-bild'))") +
                      "k('Senden', q('.captcha-bild')).click();" + warten_auf("text().includes('Gelöst – der Download geht weiter.')")));
  foto(*t_, "e2e-mod-hoster");
  EXPECT_EQ(dienst_->mod().captcha_antworten()[bild_], "x7k");
  ASSERT_TRUE(schritt(warten_auf("document.querySelectorAll('.captcha').length === 1") +
                      "k('Lösen', q('.captcha')).click();" +
                      warten_auf("text().includes('Rätsel-Fenster geöffnet – nach dem Lösen schliesst es sich von selbst.')")));
  EXPECT_NE(fenster_id("hoster.example"), "") << "no captcha window";
}

}  // namespace
