// The moderation, download and hoster tabs of the archive and the section
// "⚙ Admin" in the real program, driven in one run by a moderator who is also
// an admin, against the fake service: a renaming job planned, accepted (the
// archive's file list shows the new names without a refresh) and undone; the
// moderators' chat with a message of another moderator and the badge; a
// restore from the moderation trash; a usenet search with more results,
// loading with the password given later; hoster links and a DLC container
// checked, a package started, an image captcha answered and another opening
// the captcha window; then user search, a local account whose password shows
// once, the storage limit, lock, roles, a new password, deletion by the typed
// name, blocked addresses, support requests with their badge, logs, a download
// account, a feature switch with its confirmation and the assistant's usage
// saved through the save dialog. The fake's records are checked after each
// step; a photograph of every tab stays in the build folder.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

namespace {

using namespace kve2e;
// The same constant goes into the fake's account for mia and into the login script, so a changed
// password reaches both places.
constexpr const char* KONTO = "Mod Ansicht Passwort 1";

// Prepended to each script that schritt() runs. The string literals join into one line without
// breaks, so each statement needs its own semicolon and a // comment would swallow the rest. k()
// matches the whole trimmed button text, so k('Laden') does not hit '⬇ Laden'; feld() matches the
// start of a label. tippen() and waehlen() call the prototype's value setter and then send a
// bubbling event, so the page's listeners learn of the change; a plain assignment sends no event.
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
    "const unter = (t) => [...document.querySelectorAll('.unterreiter button')].find((x) => x.textContent.includes(t));"
    "const zeile = (n) => [...document.querySelectorAll('.dateiliste .zeile')].find((z) => z.dataset.name === n);"
    "const doppel = (el) => el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
    "const zeigen = (s) => q(s).scrollIntoView({block: 'start'});";

// The counterpart for the admin pages. It must not be joined with HILFEN in one script: both
// declare frei, text, feld and waehlen as const, and a second declaration is a syntax error. The
// helpers also differ: frei() here returns the button itself or null, so its result can be clicked
// directly, and feld() looks for an input by its exact aria-label instead of a label's beginning.
const std::string ADMIN_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text);"
    "const frei = (text, wo = document) => { const k = knopf(text, wo); return k && !k.disabled ? k : null; };"
    "const text = () => document.body.innerText;"
    "const reiter = (sel, teil) => [...document.querySelectorAll(sel)].find((k) => k.textContent.includes(teil));"
    "const feld = (name, wo = document) => wo.querySelector(`input[aria-label=\"${name}\"]`);"
    "const dialog = () => q('.dialog');"
    "const waehlen = (el, v) => {"
    "  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, v);"
    "  el.dispatchEvent(new Event('change', {bubbles: true}));"
    "};";

// Runs the body behind the admin helpers and hands back the value the script returns; used
// directly where a test needs to read something from the page, such as a shown password.
json admin_skript(Treiber& t, const std::string& koerper) { return wert(t.skript(seite(ADMIN_HILFEN + koerper))); }

// Only a script that reaches the appended return yields true. A throw inside the body ends it
// earlier, and whatever came back instead is printed as the failure. The failure is non-fatal, so
// callers wrap the call in ASSERT_TRUE to stop.
bool admin_schritt(Treiber& t, const std::string& koerper) {
  auto r = admin_skript(t, koerper + "\nreturn true;");
  if (r == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// JSON's quoting and escaping also make a valid JavaScript string literal, quotes included: a"b
// becomes "a\"b". Values that are not fixed in the test, such as paths and generated passwords, go
// into scripts this way.
std::string als_js(const std::string& s) { return json(s).dump(); }

// The body of the last POST of a route, as JSON.
json letzter_koerper(const kvfake::FakeDienst& d, const std::string& route) {
  // Keeps one local copy of the record, so both iterators of the loop belong to the same
  // container.
  const auto m = d.mitschnitt();
  // Walks from the newest request backwards, so an earlier POST to the same route is never
  // returned. The route is compared whole, user name included. A body that is not JSON does not
  // throw; the parse gives a discarded value, which matches no expected object.
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (it->methode == "POST" && it->pfad == "/api/v2/user/" + route) return json::parse(it->koerper, nullptr, false);
  // A string rather than an exception: the caller's EXPECT_EQ against an object then fails and
  // prints these words as the reason.
  return "nicht gesendet";
}

// Types a path into the save dialog of that title (tried up to three times)
// until the page reports the file saved.
bool csv_im_dialog_speichern(Treiber& t, const std::string& titel, const fs::path& pfad) {
  // The save dialog is a window of its own outside the page, so page scripts cannot fill it; it is
  // found by its title and driven by key strokes. If it is not found, the loop is skipped and the
  // failure below is reported.
  std::string id = fenster_id(titel);
  for (int versuch = 0; versuch < 3 && !id.empty(); ++versuch) {
    // Selecting all first makes the typed path replace whatever name the dialog proposes, and also
    // clears the remains of an earlier attempt.
    tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", pfad.string()});
    // Return goes out in a second call after a pause of one second, so the dialog has taken in the
    // typed path before it is confirmed.
    tasten(id, {"sleep", "1", "key", "Return"});
    // The page's own message with the full path decides, not the closing of the dialog: a file
    // saved under a mistyped name does not count.
    if (wert(t.skript(seite(ADMIN_HILFEN + warten_auf("text().includes(" + als_js("Gespeichert: " + pfad.string()) + ")", "", 30) +
                            "return true;"))) == true)
      return true;
    // Looks the dialog up again before the next attempt, this time for two seconds at most. If it
    // has closed without the message, the id is empty and the loop ends instead of typing into
    // nothing.
    id = fenster_id(titel, 2s);
  }
  ADD_FAILURE() << "the save dialog \"" << titel << "\" did not save " << pfad;
  return false;
}

// Holds the one program run that all the parts below share, together with the fake service behind
// it. The parts are methods rather than tests of their own, because each continues with the page
// and the fake's data as the previous one left them.
class ModAnsicht : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the rest builds on it.
    if (HasFatalFailure()) return;
    // The native file dialogs can only be operated with this tool. Without it the test fails at
    // once with a hint, before the fake or the program is started.
    if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    // Moderator by group and admin by flag are two separate rights; the account gets the first
    // here and the second in the next statement, as the run needs the moderation tabs and the
    // admin section with one login.
    dienst_->nutzer_anlegen("mia", {KONTO, false, "", "moderator=1", true});
    dienst_->nutzer_aendern("mia", [](kvfake::Nutzer& n) { n.admin = true; });
    // verwalten() later counts on the users bert and dora, two open support requests and one
    // existing hoster account, none of which SetUp creates by name.
    dienst_->admin().beispiel_einrichten("mia");
    auto& b = dienst_->baum();
    // The two files the renaming job turns into "Kap - S01E01.mkv" and "Kap - S01E02.mkv" and
    // back. They lie two levels deep because the folder picker refuses the root and a top folder.
    b.datei("/Serien/Kap/folge-a.mkv", "A");
    b.datei("/Serien/Kap/folge-b.mkv", "B");
    // Needed only as a top folder that the folder picker must refuse as a target.
    b.ordner("/Upload");
    // Below the date folder the path repeats the place the file is restored to: this one comes
    // back as /Altes/Alt.mkv.
    b.datei("/_Papierkorb-Moderation/2026-12-01/Altes/Alt.mkv", "alt");
    auto& m = dienst_->mod();
    // The planning must last long enough for umbenennen() to see '⏳ KI arbeitet …' before the plan
    // appears; with an instant plan that wait could miss the state.
    m.plan_ms = std::chrono::milliseconds(2000);
    // The two captchas are told apart by their file names: hoster() picks the one with S01E01 for
    // the answer by text and leaves S01E02 for the captcha window. The id is kept to look up the
    // answer in the fake's records.
    bild_ = m.captcha_anlegen("bild", "rapidgator.example", "Folge.S01E01.mkv", 1800);
    fenster_ = m.captcha_anlegen("hcaptcha", "hoster.example", "Folge.S01E02.mkv", 1800);
    // Has to exist before the driver, whose environment is built from it and from the fake.
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    dlc_ = daten_.pfad() / "paket.dlc";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program that will read it starts.
    std::ofstream(dlc_) << "DLC-INHALT";
    // Started last, once accounts, files and captchas are in place, so the program finds the
    // complete data at its first request.
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, kvtest::fenster_umgebung(*dienst_, *sitzung_));
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    // One script strings many waits together, some with a longer limit of their own. The limit for
    // the whole script must lie well above their sum, or a slow run would be cut off without
    // telling which wait was stuck.
    ASSERT_TRUE(t_->skript_zeitlimit(600s));
  }

  // Works like admin_schritt() but with the other set of helpers, and prints the driver's whole
  // answer on failure rather than only the unwrapped value.
  bool schritt(const std::string& koerper) {
    auto r = t_->skript(seite(HILFEN + koerper + "\nreturn true;"));
    if (wert(r) == true) return true;
    ADD_FAILURE() << r.dump();
    return false;
  }

  // Page script: the archive's file list opened down to /Serien/Kap until `bedingung` holds.
  static std::string archiv_kap(const std::string& bedingung) {
    // Only builds the text; the caller runs it through schritt(). Each double click waits for its
    // row first, as the rows of the next level appear only after the folder has opened. It expects
    // the list to start at the top level, where Serien is a row.
    return "unter('Dateien').click();" + warten_auf("zeile('Serien')") + "doppel(zeile('Serien'));" + warten_auf("zeile('Kap')") +
           "doppel(zeile('Kap'));" + warten_auf(bedingung);
  }

  void umbenennen();
  void chat_und_papierkorb();
  void usenet();
  void hoster();
  void verwalten();

  // Members are destroyed in reverse order, so the driver declared further down goes before the
  // session and the fake service that its program uses.
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
  std::string bild_, fenster_;
  fs::path dlc_;
};

// The page is checked inside the scripts, where a throw names the broken rule, and the fake's file
// tree is checked from C++ afterwards. The first script tries the refusals before the valid
// choice: the root, then /Upload, then the http link with a valid folder already chosen, so that
// only the link can be what keeps 'Bestätigen' disabled.
void ModAnsicht::umbenennen() {
  // Renaming: an http source and the top folders cannot be confirmed.
  ASSERT_TRUE(schritt("unter('Moderation').click();" + warten_auf("feld('Link zur Episodenliste')") +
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
  // Accepting opens a confirmation first; the files are renamed only after its OK, so the tree may
  // be examined only once '✓ Umbenannt' is shown.
  ASSERT_TRUE(schritt("k('✓ Annehmen').click();" + warten_auf("q('.dialog') && q('.dialog').innerText.includes('Plan annehmen?')") +
                      "k('OK', q('.dialog')).click();" + warten_auf("q('.mod-detail').innerText.includes('✓ Umbenannt')")));
  // The new name must be there and the old one gone; either check alone would also pass for a copy
  // or for a deletion.
  EXPECT_TRUE(dienst_->baum().existiert("/Serien/Kap/Kap - S01E01.mkv"));
  EXPECT_FALSE(dienst_->baum().existiert("/Serien/Kap/folge-a.mkv"));
  // The archive's list of that folder was listed before: it shows the new
  // names without a manual refresh.
  ASSERT_TRUE(schritt(archiv_kap("zeile('Kap - S01E01.mkv') && zeile('Kap - S01E02.mkv') && !zeile('folge-a.mkv')")));
  foto(*t_, "e2e-mod-archiv-umbenannt");
  // The look at the file list left the moderation tab, so the job is opened again from the list by
  // its folder. That also shows that a finished job can still be undone after leaving it.
  ASSERT_TRUE(schritt("unter('Moderation').click();" + warten_auf("[...document.querySelectorAll('.mod-liste button')].find((x) => x.innerText.includes('/Serien/Kap'))") +
                      "[...document.querySelectorAll('.mod-liste button')].find((x) => x.innerText.includes('/Serien/Kap')).click();" +
                      warten_auf("q('.mod-detail') && q('.mod-detail').innerText.includes('✓ Umbenannt') && k('↩ Rückgängig')")));
  // The undo has its own confirmation, told apart from the one for accepting by its text.
  ASSERT_TRUE(schritt("k('↩ Rückgängig').click();" + warten_auf("q('.dialog') && q('.dialog').innerText.includes('Rückgängig machen?')") +
                      "k('OK', q('.dialog')).click();" + warten_auf("q('.mod-detail').innerText.includes('↩ Rückgängig gemacht')")));
  EXPECT_TRUE(dienst_->baum().existiert("/Serien/Kap/folge-a.mkv"));
  // The list now holds the new names from the previous visit and must drop them again, so this
  // checks the refresh in the opposite direction.
  ASSERT_TRUE(schritt(archiv_kap("zeile('folge-a.mkv') && zeile('folge-b.mkv') && !zeile('Kap - S01E01.mkv')")));
}

// The order of messages and tab changes matters here: one message arrives while the chat is open,
// the next while another sub-tab is shown, and only the second one is expected to raise the badge.
void ModAnsicht::chat_und_papierkorb() {
  // Chat: Enter sends; another moderator's message arrives within a poll; the
  // badge shows on another sub-tab; the own message is deleted.
  ASSERT_TRUE(schritt("unter('Moderation').click();" + warten_auf("unter('Chat')") + "unter('Chat').click();" + warten_auf("q('.mod-chat textarea')") +
                      "tippen(q('.mod-chat textarea'), 'Hallo vom Test');"
                      "q('.mod-chat textarea').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                      warten_auf("q('.mod-nachrichten li.eigen') && q('.mod-nachrichten li.eigen').innerText.includes('Hallo vom Test')")));
  // Written straight into the fake, past the program, so the page can learn of it only by asking
  // the service.
  dienst_->mod().chat_schreiben("jonas", "Antwort von Jonas");
  // Waits for the message while the chat is still open and only then leaves for the log; leaving
  // earlier would let this first message account for the badge tested next.
  ASSERT_TRUE(schritt(warten_auf("text().includes('Antwort von Jonas')", "", 30) + "unter('Protokoll').click();" +
                      warten_auf("text().includes('Letzte Moderator-Aktionen')")));
  foto(*t_, "e2e-mod-protokoll");
  // Sent only after the log is on screen, so the message is unread when it arrives.
  dienst_->mod().chat_schreiben("jonas", "Noch eine");
  ASSERT_TRUE(schritt(warten_auf("unter('Chat').querySelector('.abzeichen')", "", 30) + "unter('Chat').click();" +
                      warten_auf("text().includes('Noch eine')")));
  foto(*t_, "e2e-mod-chat");
  // mia has written one message, so after its deletion no entry with the class eigen may remain;
  // the two from jonas do not carry it.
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
  // Ticking the folder Altes restores it with its content: one entry is reported, and the file
  // inside is back at its place without the trash and date folders in front.
  EXPECT_TRUE(dienst_->baum().existiert("/Altes/Alt.mkv"));
  foto(*t_, "e2e-mod-papierkorb");
}

// The 125 hits arrive as 100 and then 25, after which 'Mehr laden' must no longer be available.
// The hits are split by whether their text mentions a password. bestaetigen() waits until the
// confirming button is gone again, otherwise the next release could click the dialog of the one
// before.
void ModAnsicht::usenet() {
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
  // The three states are compared in a single evaluation, as reading them one after the other
  // could mix different moments. The order is that of the starts: the protected job waits for its
  // password, the first open one loads and the second queues behind it.
  ASSERT_TRUE(schritt(warten_auf("(([a, b, c]) => a.startsWith('🔒 Passwort nötig') && b.startsWith('⬇ ') && c === '⏳ wartet')"
                                 "([...document.querySelectorAll('.usenet-job .job-status')].map((s) => s.textContent))", "", 30)));
  foto(*t_, "e2e-mod-download");
  ASSERT_TRUE(schritt(warten_auf("q('.mod-zwischenspeicher')") + "zeigen('.mod-zwischenspeicher');"));
  foto(*t_, "e2e-mod-download-zwischenspeicher");
  // The password is entered only now, long after the job was started, to show that a job halted
  // for its password can be continued.
  ASSERT_TRUE(schritt("k('🔑 Passwort eingeben').click();" + warten_auf("q('.usenet-job input[type=password]')") +
                      "tippen(q('.usenet-job input[type=password]'), 'Archiv 9');" + warten_auf("frei('Senden')") + "k('Senden').click();" +
                      warten_auf("text().includes('Passwort übernommen.')")));
  // The job's id is not known to the test, so all recorded passwords are searched for the typed
  // one.
  bool passwort_da = false;
  for (const auto& [id, pw] : dienst_->mod().usenet_passwoerter()) passwort_da = passwort_da || pw == "Archiv 9";
  EXPECT_TRUE(passwort_da);
}

// The doubled backslash leaves \n for JavaScript, which turns it into a line break, so the field
// receives two links on two lines. The started package must leave the checked list and appear as a
// running one.
void ModAnsicht::hoster() {
  // Hoster: links checked and a package started; a DLC picked in the dialog.
  ASSERT_TRUE(schritt("unter('Hoster').click();" + warten_auf("feld('Links (einer pro Zeile)')") +
                      "tippen(feld('Links (einer pro Zeile)'), 'https://rapidgator.example/file/a.rar\\nhttps://rapidgator.example/file/b.rar');" +
                      warten_auf("frei('🔍 Prüfen')") + "k('🔍 Prüfen').click();" + warten_auf("q('.hoster-paket')") +
                      "waehlen(q('.hoster-paket select'), 'filme');" + warten_auf("frei('⬇ Herunterladen')") + "k('⬇ Herunterladen').click();" +
                      warten_auf("!q('.hoster-paket') && q('.hoster-lauf')")));
  foto(*t_, "e2e-mod-hoster-pakete");
  ASSERT_TRUE(schritt("zeigen('.mod-linksuche');"));
  foto(*t_, "e2e-mod-hoster-linksuche");
  // The click stands alone in its script, because the file dialog it opens is operated from
  // outside the page by the following steps.
  ASSERT_TRUE(schritt("k('📄 DLC-Datei …').click();"));
  std::string id = fenster_id("DLC-Container wählen");
  ASSERT_NE(id, "") << "the file dialog did not appear";
  // Up to three attempts, as in csv_im_dialog_speichern(). Ctrl+L brings up the path entry of the
  // file dialog, and Ctrl+A makes the typed path replace what stands there.
  for (int versuch = 0; versuch < 3 && id != ""; ++versuch) {
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "1", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "30", dlc_.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    // A miss is no failure yet, so the script is run directly instead of through schritt(), which
    // would record one. If all attempts miss, the wait after the loop fails the test.
    if (wert(t_->skript(seite(HILFEN + warten_auf("text().includes('paket.dlc')", "", 20) + "return true;"))) == true) break;
    id = fenster_id("DLC-Container wählen", 2s);
  }
  // The chosen file contains just the text DLC-INHALT, so the three links are the fake's answer;
  // what is tested is that the container reaches the service and its result is shown.
  ASSERT_TRUE(schritt(warten_auf("text().includes('paket.dlc') && frei('🔍 Prüfen')") + "k('🔍 Prüfen').click();" +
                      warten_auf("text().includes('Container gelesen: 3 Links.')")));

  // Captchas: the image one answered here, the other one in the captcha window.
  ASSERT_TRUE(schritt(warten_auf("document.querySelectorAll('.captcha').length === 2") +
                      "k('Lösen', [...document.querySelectorAll('.captcha')].find((c) => c.innerText.includes('S01E01'))).click();" +
                      warten_auf("q('.captcha-bild img') && feld('Was steht im Bild?')") +
                      "tippen(feld('Was steht im Bild?'), 'x7k');" + warten_auf("frei('Senden', q('.captcha-bild'))") +
                      "k('Senden', q('.captcha-bild')).click();" + warten_auf("text().includes('Gelöst – der Download geht weiter.')") +
                      "zeigen('.mod-captchas');"));
  foto(*t_, "e2e-mod-hoster-captchas");
  // The typed text must have arrived under the id of the image captcha, not under that of the
  // other one.
  EXPECT_EQ(dienst_->mod().captcha_antworten()[bild_], "x7k");
  // Waits until the solved captcha has left the list; from then on the selector can only mean the
  // remaining one.
  ASSERT_TRUE(schritt(warten_auf("document.querySelectorAll('.captcha').length === 1") +
                      "k('Lösen', q('.captcha')).click();" +
                      warten_auf("text().includes('Rätsel-Fenster geöffnet – nach dem Lösen schliesst es sich von selbst.')")));
  // The captcha window is recognised by the hoster's name in its title. It is only checked for
  // having opened; the captcha itself stays unsolved.
  EXPECT_NE(fenster_id("hoster.example"), "") << "no captcha window";
}

// Uses the admin helpers throughout. Most steps check twice: what the page shows, and then what
// the fake stored or which body it received, so a message without an effect at the service is
// noticed.
void ModAnsicht::verwalten() {
  auto& t = *t_;
  auto& dienst = *dienst_;
  // Waiting for bert's button as well as the heading makes sure the user list itself has loaded.
  ASSERT_TRUE(admin_schritt(t, warten_auf("reiter('nav.kopf button', 'Admin')") + "reiter('nav.kopf button', 'Admin').click();" +
                                   warten_auf("text().includes('Gesperrte IPs') && knopf('bert')")));

  // A photograph of every tab.
  const auto tabs = admin_skript(t, "return [...document.querySelectorAll('.admin-reiter button')].map((k) => k.textContent);");
  // An added or removed admin tab fails here on purpose, with the list of tabs found; the expected
  // number has to be adjusted along with it.
  ASSERT_TRUE(tabs.is_array() && tabs.size() == 14) << tabs.dump();
  // The button is looked up again by its index in each script, since no page element is kept from
  // one script to the next.
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    ASSERT_TRUE(admin_schritt(t, "document.querySelectorAll('.admin-reiter button')[" + std::to_string(i) + "].click();" +
                                     warten_auf("document.querySelectorAll('.admin-reiter button')[" + std::to_string(i) +
                                                "].getAttribute('aria-selected') === 'true'")));
    // Numbers start at 1 with two digits, so the pictures sort in tab order: index 0 gives 01,
    // index 8 gives 09 and index 9 gives 10.
    ASSERT_NO_FATAL_FAILURE(foto(t, "e2e-admin-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)));
  }
  // The loop ends on the last tab, while the following steps work on the user list. Searching
  // there for 'moder' must find dora, whose name does not contain it, and so proves that groups
  // are searched too.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'Nutzer').click();" + warten_auf("knopf('bert')")));

  // Search by group, then a local account whose password shows once.
  ASSERT_TRUE(admin_schritt(t, "setzen(feld('Nutzer suchen'), 'moder');" + warten_auf("knopf('dora') && !knopf('bert')") +
                                   "setzen(feld('Nutzer suchen'), '');" + warten_auf("knopf('bert')") +
                                   "knopf('Lokales Konto anlegen').click();" + warten_auf("dialog() && dialog().querySelector('input')") +
                                   "setzen(dialog().querySelector('input'), 'emil');" + "knopf('Anlegen', dialog()).click();" +
                                   warten_auf("q('[aria-label=\"Neues Passwort\"]')")));
  // Read while the dialog is open, because it is the only time the page shows this password.
  const auto gezeigt = admin_skript(t, "return q('[aria-label=\"Neues Passwort\"]').textContent;");
  const auto emil = dienst.admin().nutzer("emil");
  ASSERT_TRUE(emil);
  EXPECT_EQ(emil->quelle, "lokal");
  EXPECT_EQ(gezeigt, emil->passwort);
  // The request carries the name alone, so the password shown comes from the service and not from
  // the page.
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer"), json({{"name", "emil"}}));
  // Only after the dialog has closed and emil is listed is the page searched for the password; the
  // real value is inserted as an escaped literal.
  ASSERT_TRUE(admin_schritt(t, "knopf('Fertig', dialog()).click();" + warten_auf("!dialog() && knopf('emil')") +
                                   "if (text().includes(" + als_js(emil->passwort) + ")) throw new Error('the password is still shown');"));

  // The user dialog: a limit, a lock, a role, a new password, then deletion by the typed name.
  const auto G = std::int64_t{1} << 30;
  // '5 G' with a space must keep 'Setzen' disabled, while '1.5T' enables it. Each later click
  // waits for the button that the previous action produces, such as 'Entsperren' after 'Sperren',
  // so the changes reach the service one after the other.
  ASSERT_TRUE(admin_schritt(t, "knopf('bert').click();" + warten_auf("dialog() && feld('Speichergrenze', dialog())") +
                                   "setzen(feld('Speichergrenze', dialog()), '5 G');" +
                                   warten_auf("knopf('Setzen', dialog()).disabled") +
                                   "setzen(feld('Speichergrenze', dialog()), '1.5T');" + warten_auf("frei('Setzen', dialog())") +
                                   "frei('Setzen', dialog()).click();" + warten_auf("text().includes('bert: Speichergrenze gesetzt (1.5T)')") +
                                   warten_auf("frei('🔒 Sperren', dialog())") + "frei('🔒 Sperren', dialog()).click();" +
                                   warten_auf("frei('🔓 Entsperren', dialog())") +
                                   "frei('🛡 Zum Moderator machen', dialog()).click();" + warten_auf("frei('🛡 Moderator-Recht entziehen', dialog())") +
                                   "frei('🔑 Neues Passwort erzeugen', dialog()).click();" +
                                   warten_auf("q('.dialog [aria-label=\"Neues Passwort\"]')")));
  auto bert = dienst.admin().nutzer("bert");
  ASSERT_TRUE(bert);
  // The T counts in powers of 1024: 1.5 * 1024 = 1536, times 2^30 gives 1649267441664 bytes.
  EXPECT_EQ(bert->grenze, G * 1536);
  EXPECT_FALSE(bert->aktiv);
  EXPECT_TRUE(bert->moderator);
  EXPECT_EQ(admin_skript(t, "return q('.dialog [aria-label=\"Neues Passwort\"]').textContent;"), bert->passwort);
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/speicher"), json({{"wert", "1.5T"}, {"abs", false}}));
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/sperren"), json({{"wert", "an"}, {"abs", false}}));
  // As for emil, the page sends no password of its own: the value is null and abs is true, unlike
  // the other actions on bert.
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/passwort"), json({{"wert", nullptr}, {"abs", true}}));
  // The typed name must match exactly: 'Bert' with a capital letter leaves the button disabled,
  // 'bert' enables it.
  ASSERT_TRUE(admin_schritt(t, "setzen(feld('Name zum Bestätigen', dialog()), 'Bert');" +
                                   warten_auf("knopf('Konto löschen', dialog()).disabled") +
                                   "setzen(feld('Name zum Bestätigen', dialog()), 'bert');" + warten_auf("frei('Konto löschen', dialog())") +
                                   "frei('Konto löschen', dialog()).click();" + warten_auf("!dialog() && !knopf('bert')")));
  EXPECT_FALSE(dienst.admin().nutzer("bert"));
  // The typed name travels with the request, so the confirmation is not merely a matter of the
  // page.
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/loeschen"), json({{"wert", "bert"}, {"abs", false}}));

  // Blocked addresses.
  ASSERT_TRUE(admin_schritt(t, "frei('Alle freigeben').click();" + warten_auf("text().includes('Keine IP gesperrt.')")));

  // Support: the badge counts the open requests, each warns, "Erledigt" takes one off.
  ASSERT_TRUE(admin_schritt(t, warten_auf("reiter('.admin-reiter button', 'Support').textContent.trim() === '🆘 Support2'") +
                                   "reiter('.admin-reiter button', 'Support').click();" +
                                   warten_auf("document.querySelectorAll('.support-anfrage').length === 2") +
                                   "if (document.querySelectorAll('.support-anfrage .warnung').length !== 2) throw new Error('a request without the warning');" +
                                   "if (!text().includes('<b>unbekannt</b>') || q('.support-anfrage b')) throw new Error('a service text as markup');" +
                                   "frei('✓ Erledigt').click();" +
                                   warten_auf("reiter('.admin-reiter button', 'Support').textContent.trim() === '🆘 Support1'")));

  // Logs: the deletion is in the admin log, the find in the virus log.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'Protokoll').click();" + warten_auf("q('.admin-seite select')") +
                                   warten_auf("text().includes('bert: Konto gelöscht')") + "waehlen(q('.admin-seite select'), 'viren');" +
                                   warten_auf("text().includes('Eicar-Test-Signature') && !text().includes('bert: Konto gelöscht')")));

  // A premium account: saved at the service, the password field emptied.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'Download-Konten').click();" + warten_auf("text().includes('rapidgator.net')") +
                                   "setzen(feld('Hoster'), 'ddownload.com'); setzen(feld('Hoster-Benutzer'), 'korvane-dd');"
                                   "setzen(feld('Hoster-Passwort'), 'dd-im-fenster');" +
                                   "knopf('Speichern').click();" + warten_auf("text().includes('Konto für ddownload.com gespeichert.')") +
                                   warten_auf("feld('Hoster-Passwort').value === ''")));
  const auto konten = dienst.admin().konten_intern();
  // One account was there before and one was added. The size is asserted fatally because the next
  // line reads the entry at index 1.
  ASSERT_EQ(konten["hoster"].size(), 2u);
  EXPECT_EQ(konten["hoster"][1]["passwort"], "dd-im-fenster");
  EXPECT_EQ(letzter_koerper(dienst, "mod/konten/hoster"),
            json({{"hoster", "ddownload.com"}, {"benutzer", "korvane-dd"}, {"passwort", "dd-im-fenster"}}));

  // A feature switch to everyone only after the confirmation.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'SSH').click();" + warten_auf("document.querySelectorAll('input[name=modus-ssh]').length === 3 && !q('.admin-schalter').disabled") +
                                   "document.querySelectorAll('input[name=modus-ssh]')[2].click();" + warten_auf("frei('Abbrechen', dialog())") +
                                   "frei('Abbrechen', dialog()).click();" + warten_auf("!dialog()")));
  // The third choice was clicked but the dialog cancelled, so the service must still hold the old
  // mode.
  EXPECT_EQ(dienst.admin().schalter("ssh")["modus"], "aus");
  // The same click again, this time confirmed. The wait asks for both the message and the ticked
  // choice, so the page agrees with the service after saving.
  ASSERT_TRUE(admin_schritt(t, "document.querySelectorAll('input[name=modus-ssh]')[2].click();" +
                                   warten_auf("frei('Ja, für alle freischalten', dialog())") + "frei('Ja, für alle freischalten', dialog()).click();" +
                                   warten_auf("text().includes('Gespeichert: alle.') && document.querySelectorAll('input[name=modus-ssh]')[2].checked")));
  EXPECT_EQ(dienst.admin().schalter("ssh")["modus"], "alle");
  EXPECT_EQ(letzter_koerper(dienst, "admin/ssh"), json({{"modus", "alle"}}));

  // The assistant's usage of one month, saved through the save dialog.
  const fs::path ziel = daten_.pfad() / "ki-verbrauch-2026-12.csv";
  // The month is set before the button is clicked, as it decides which export is requested; the
  // last line of this part checks the month in the route.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'KI').click();" + warten_auf("feld('Monat')") + "setzen(feld('Monat'), '2026-12');" +
                                   warten_auf("frei('KI-Verbrauch als CSV speichern')") + "frei('KI-Verbrauch als CSV speichern').click();"));
  ASSERT_TRUE(csv_im_dialog_speichern(t, "KI-Verbrauch als CSV speichern", ziel));
  // Compared byte for byte, so the header, the semicolons and the closing line break belong to the
  // expected result.
  EXPECT_EQ(kv::testing::read_text(ziel), "monat;nutzer;nachrichten;tokens\n2026-12;bert;12;15300000\n");
  // Typing into the save dialog may take several attempts, but the export itself must have been
  // fetched exactly once.
  EXPECT_EQ(dienst.anzahl("/api/v2/user/admin/ki/export/2026-12"), 1u);
}

// The login and the first listing of /Serien/Kap come before the job, since a list first opened
// after the renaming would show the new names anyway and prove nothing about the refresh.
TEST_F(ModAnsicht, AModeratorWithTheAdminFlagRunsTheDownloadServiceViewsAndTheAdminPages) {
  // The archive's list of the folder the renaming job will change, listed
  // (and so held by the page) before the job.
  ASSERT_TRUE(schritt(deutsch_anmelden("mia", KONTO) + reiter_oeffnen("Archiv", "Dateien") +
                      archiv_kap("zeile('folge-a.mkv') && zeile('folge-b.mkv')")));
  // A fatal assertion inside a part only leaves that part. The wrapper carries the stop over to
  // the test, so later parts do not run on a page left in an unexpected state.
  ASSERT_NO_FATAL_FAILURE(umbenennen());
  ASSERT_NO_FATAL_FAILURE(chat_und_papierkorb());
  ASSERT_NO_FATAL_FAILURE(usenet());
  ASSERT_NO_FATAL_FAILURE(hoster());
  ASSERT_NO_FATAL_FAILURE(verwalten());
}

}  // namespace
