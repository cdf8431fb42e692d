// End-to-end run of the real window program against the fake service: an
// admin goes through the section "⚙ Admin" — user search, a local account
// whose password shows once, the storage limit, lock, roles, a new password,
// deletion by the typed name, blocked addresses, support requests with their
// badge, logs, a download account, a feature switch with its confirmation and
// the assistant's usage saved through the save dialog. The fake's records of
// the service are checked after each step; a photograph of every tab stays in
// the build folder.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

namespace {

using namespace kve2e;

// The helpers that the page scripts share. "knopf" compares the whole trimmed text, while "reiter"
// takes a part of it, because a tab may carry an icon and a badge. "frei" gives null for a
// disabled button, so waiting for it means waiting until it can be pressed. "waehlen" sets the
// value through the setter of the prototype, since React puts its own on the element and would
// take the change as already known; the event bubbles because React listens further up.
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

// Puts the helpers in front of each script, so a script can use them without relying on an earlier
// one.
json admin_skript(Treiber& t, const std::string& koerper) { return wert(t.skript(seite(ADMIN_HILFEN + koerper))); }

// Runs a script as one step of the test. The appended "return true;" is reached only if no wait
// ran out and nothing was thrown, so any other result counts as a failure and is written to the
// report. Callers wrap it in ASSERT_TRUE because later steps need the page in the state this one
// leaves.
bool admin_schritt(Treiber& t, const std::string& koerper) {
  auto r = admin_skript(t, koerper + "\nreturn true;");
  if (r == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Gives a C++ string as a JavaScript literal with its quotes. JSON escapes quotes and backslashes,
// so a path or a password cannot break the script it is put into.
std::string als_js(const std::string& s) { return json(s).dump(); }

// The body of the last POST of a route, as JSON.
json letzter_koerper(const kvfake::FakeDienst& d, const std::string& route) {
  // Looks only at POST, because the page reads some of these paths with GET too, such as the user
  // list. Searched from the back, so the latest change counts.
  const auto m = d.mitschnitt();
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (it->methode == "POST" && it->pfad == "/api/v2/user/" + route) return json::parse(it->koerper, nullptr, false);
  return "nicht gesendet";
}

// Types a path into the save dialog of that title (tried up to three times)
// until the page reports the file saved.
bool csv_im_dialog_speichern(Treiber& t, const std::string& titel, const fs::path& pfad) {
  // An empty id means that no window of this title was found; the loop is then skipped and the
  // failure below is reported.
  std::string id = fenster_id(titel);
  for (int versuch = 0; versuch < 3 && !id.empty(); ++versuch) {
    // Selecting everything first lets the path replace a name the dialog may already show, and
    // also what an earlier try has typed. The pause and the delay give the dialog time to take in
    // the keys.
    tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", pfad.string()});
    tasten(id, {"sleep", "1", "key", "Return"});
    // The page's own message with the full path is the proof of success. A closed dialog alone
    // could also mean that it was cancelled.
    if (wert(t.skript(seite(ADMIN_HILFEN + warten_auf("text().includes(" + als_js("Gespeichert: " + pfad.string()) + ")", "", 30) +
                            "return true;"))) == true)
      return true;
    // Looks for the dialog again, with a short limit. If it is still open the keys are sent once
    // more; if it is gone the id is empty and the loop ends in a failure.
    id = fenster_id(titel, 2s);
  }
  ADD_FAILURE() << "the save dialog \"" << titel << "\" did not save " << pfad;
  return false;
}

// Adds nothing to the base; it gives the test its own suite name, which TEST_F takes from the
// class.
class AdminSeite : public Fenster {};

// One long run in a single window: each step starts from the page the one before left open, so
// steps cannot be moved or dropped on their own. After a change the page is checked first and the
// fake's record second, because the wait for the page makes sure that the request is through.
TEST_F(AdminSeite, AnAdminManagesUsersSupportLogsAccountsSwitchesAndTheUsageExport) {
  // The service and the session are declared before the driver, which takes its environment from
  // both. Destruction runs the other way round, so the driver goes first while the other two are
  // still there.
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("chefin", {"geheim-1", false, "", "perso_quota=1073741824", false});
  dienst.nutzer_aendern("chefin", [](kvfake::Nutzer& n) { n.admin = true; });
  dienst.admin().beispiel_einrichten("chefin");
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  // The waits run inside the page scripts, so the limit for a script must be longer than all the
  // waits of one step together.
  ASSERT_TRUE(t.skript_zeitlimit(600s));
  ASSERT_TRUE(admin_schritt(t, deutsch_anmelden("chefin", "geheim-1") + warten_auf("reiter('nav.kopf button', 'Admin')") +
                                   "reiter('nav.kopf button', 'Admin').click();" +
                                   warten_auf("text().includes('Gesperrte IPs') && knopf('bert')")));

  // A photograph of every tab.
  const auto tabs = admin_skript(t, "return [...document.querySelectorAll('.admin-reiter button')].map((k) => k.textContent);");
  // The exact count guards the loop below, which would otherwise pass over a missing tab without
  // notice. A new tab has to be counted here.
  ASSERT_TRUE(tabs.is_array() && tabs.size() == 14) << tabs.dump();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    // Waits until the tab is marked as selected, so the photograph does not show the one before.
    ASSERT_TRUE(admin_schritt(t, "document.querySelectorAll('.admin-reiter button')[" + std::to_string(i) + "].click();" +
                                     warten_auf("document.querySelectorAll('.admin-reiter button')[" + std::to_string(i) +
                                                "].getAttribute('aria-selected') === 'true'")));
    // The number is padded to two digits to keep the pictures in order by name: i = 8 gives "09"
    // and i = 9 gives "10". A fatal failure inside foto() would only leave that function, so the
    // macro passes it on and ends the test.
    ASSERT_NO_FATAL_FAILURE(foto(t, "e2e-admin-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)));
  }
  // The loop ends on the last tab, while the next steps need the user list.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'Nutzer').click();" + warten_auf("knopf('bert')")));

  // Search by group, then a local account whose password shows once.
  ASSERT_TRUE(admin_schritt(t, "setzen(feld('Nutzer suchen'), 'moder');" + warten_auf("knopf('dora') && !knopf('bert')") +
                                   "setzen(feld('Nutzer suchen'), '');" + warten_auf("knopf('bert')") +
                                   "knopf('Lokales Konto anlegen').click();" + warten_auf("dialog() && dialog().querySelector('input')") +
                                   "setzen(dialog().querySelector('input'), 'emil');" + "knopf('Anlegen', dialog()).click();" +
                                   warten_auf("q('[aria-label=\"Neues Passwort\"]')")));
  // Read while the dialog is still open, since the password must be gone from the page once it is
  // closed.
  const auto gezeigt = admin_skript(t, "return q('[aria-label=\"Neues Passwort\"]').textContent;");
  const auto emil = dienst.admin().nutzer("emil");
  // Stops here if the account is missing, because the lines below read from the record.
  ASSERT_TRUE(emil);
  EXPECT_EQ(emil->quelle, "lokal");
  // What the admin sees must be what the service stored.
  EXPECT_EQ(gezeigt, emil->passwort);
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer"), json({{"name", "emil"}}));
  // The throw turns a password that is still visible into a failed step, with its message in the
  // report.
  ASSERT_TRUE(admin_schritt(t, "knopf('Fertig', dialog()).click();" + warten_auf("!dialog() && knopf('emil')") +
                                   "if (text().includes(" + als_js(emil->passwort) + ")) throw new Error('the password is still shown');"));

  // The user dialog: a limit, a lock, a role, a new password, then deletion by the typed name.
  const auto G = std::int64_t{1} << 30;
  // "5 G" with a blank keeps the button disabled and "1.5T" frees it, so the page checks the form
  // before it sends anything. After each action the script waits for its result, such as "Sperren"
  // turning into "Entsperren", before it presses the next button; otherwise two requests could
  // overlap.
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
  // 1.5T counted in G: 1.5 * 1024 = 1536.
  EXPECT_EQ(bert->grenze, G * 1536);
  EXPECT_FALSE(bert->aktiv);
  EXPECT_TRUE(bert->moderator);
  EXPECT_EQ(admin_skript(t, "return q('.dialog [aria-label=\"Neues Passwort\"]').textContent;"), bert->passwort);
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/speicher"), json({{"wert", "1.5T"}, {"abs", false}}));
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/sperren"), json({{"wert", "an"}, {"abs", false}}));
  // No value is sent for a new password, as the service makes it up; the test above compares the
  // one shown with the one stored.
  EXPECT_EQ(letzter_koerper(dienst, "admin/nutzer/bert/passwort"), json({{"wert", nullptr}, {"abs", true}}));
  // The name must match exactly: "Bert" leaves the button disabled and only "bert" frees it. The
  // step ends when the dialog has closed and the name has left the list.
  ASSERT_TRUE(admin_schritt(t, "setzen(feld('Name zum Bestätigen', dialog()), 'Bert');" +
                                   warten_auf("knopf('Konto löschen', dialog()).disabled") +
                                   "setzen(feld('Name zum Bestätigen', dialog()), 'bert');" + warten_auf("frei('Konto löschen', dialog())") +
                                   "frei('Konto löschen', dialog()).click();" + warten_auf("!dialog() && !knopf('bert')")));
  EXPECT_FALSE(dienst.admin().nutzer("bert"));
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
  // Checked before the entry at index 1 is read. One account comes from the example data, the
  // other was saved just now.
  ASSERT_EQ(konten["hoster"].size(), 2u);
  // The page has emptied its field by now, so the password is looked up in the service's internal
  // record, which still holds it.
  EXPECT_EQ(konten["hoster"][1]["passwort"], "dd-im-fenster");
  EXPECT_EQ(letzter_koerper(dienst, "mod/konten/hoster"),
            json({{"hoster", "ddownload.com"}, {"benutzer", "korvane-dd"}, {"passwort", "dd-im-fenster"}}));

  // A feature switch to everyone only after the confirmation.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'SSH').click();" + warten_auf("document.querySelectorAll('input[name=modus-ssh]').length === 3 && !q('.admin-schalter').disabled") +
                                   "document.querySelectorAll('input[name=modus-ssh]')[2].click();" + warten_auf("frei('Abbrechen', dialog())") +
                                   "frei('Abbrechen', dialog()).click();" + warten_auf("!dialog()")));
  // Cancelling must leave the mode as it was, so choosing the option alone does not save it.
  EXPECT_EQ(dienst.admin().schalter("ssh")["modus"], "aus");
  // Chooses the third option again, this time with the confirmation. The step also waits until the
  // option is shown as chosen, which proves that the page took over the saved mode.
  ASSERT_TRUE(admin_schritt(t, "document.querySelectorAll('input[name=modus-ssh]')[2].click();" +
                                   warten_auf("frei('Ja, für alle freischalten', dialog())") + "frei('Ja, für alle freischalten', dialog()).click();" +
                                   warten_auf("text().includes('Gespeichert: alle.') && document.querySelectorAll('input[name=modus-ssh]')[2].checked")));
  EXPECT_EQ(dienst.admin().schalter("ssh")["modus"], "alle");
  EXPECT_EQ(letzter_koerper(dienst, "admin/ssh"), json({{"modus", "alle"}}));

  // The assistant's usage of one month, saved through the save dialog.
  const fs::path ziel = daten_.pfad() / "ki-verbrauch-2026-12.csv";
  // Ends with the click and does not wait for a result: the save dialog is a window of its own,
  // outside the page, and is served by the next call through its title.
  ASSERT_TRUE(admin_schritt(t, "reiter('.admin-reiter button', 'KI').click();" + warten_auf("feld('Monat')") + "setzen(feld('Monat'), '2026-12');" +
                                   warten_auf("frei('KI-Verbrauch als CSV speichern')") + "frei('KI-Verbrauch als CSV speichern').click();"));
  ASSERT_TRUE(csv_im_dialog_speichern(t, "KI-Verbrauch als CSV speichern", ziel));
  // Compares the file byte for byte: the header and the one row of the chosen month, without those
  // of the month before.
  EXPECT_EQ(kv::testing::read_text(ziel), "monat;nutzer;nachrichten;tokens\n2026-12;bert;12;15300000\n");
  // Further tries in the dialog only type the path again, so the export must have been fetched
  // exactly once.
  EXPECT_EQ(dienst.anzahl("/api/v2/user/admin/ki/export/2026-12"), 1u);
}

}  // namespace
