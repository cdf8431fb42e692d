// End-to-end run of the real window program against the fake service: the
// password vault in the personal area. Create a vault, add an entry with a
// generated password, edit it, copy its user name onto the X clipboard, lock,
// unlock, compare a backup, change the master password; keepassxc-cli then
// opens the vault taken from the fake with the new password. Photographs of
// the create form, the editor, the open vault and the backups dialog.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"
#include "util/datei.hpp"

namespace {

using namespace kve2e;

// Page helpers: buttons by their text, the dialog, a check box by its label.
const std::string TRESOR_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const dialog = () => q('.dialog');"
    "const text = () => document.body.innerText;"
    "const haken = (teil) => [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes(teil)).querySelector('input');";

bool tresor_schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(TRESOR_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump();
  return false;
}

// Signed in, in German, on the vault's sub-tab.
std::string tresor_anmelden() { return deutsch_anmelden("anna", "geheim-1") + reiter_oeffnen("Persönlicher Bereich", "Passwörter"); }

std::string xclip_lesen() {
  auto r = platform::prozess_ausfuehren("xclip", {"-o", "-selection", "clipboard"});
  return r ? r->ausgabe : "";
}

class TresorSeite : public Fenster {};

TEST_F(TresorSeite, CreateEditCopyLockUnlockCompareAndChangeTheMasterPassword) {
  if (!platform::programm_suchen("xclip")) GTEST_FAIL() << fehlt_hinweis("xclip", "xclip");
  if (!platform::programm_suchen("keepassxc-cli")) GTEST_FAIL() << fehlt_hinweis("keepassxc-cli", "keepassxc");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  const std::string alt = "Erstes Master Passwort 1";
  const std::string neu = "Zweites Master Passwort 2";
  ASSERT_TRUE(tresor_schritt(t, tresor_anmelden() + warten_auf("text().includes('🔐 Passwort-Tresor anlegen')") +
                                    "setzen(q('input[aria-label=\"Master-Passwort\"]'), " + json(alt).dump() + ");" +
                                    "setzen(q('input[aria-label=\"Wiederholen\"]'), " + json(alt).dump() + ");" +
                                    "haken('Ich habe verstanden').click();" + warten_auf("haken('Ich habe verstanden').checked")));
  foto(t, "e2e-tresor-anlegen");
  ASSERT_TRUE(tresor_schritt(t, "knopf('Tresor anlegen').click();" + warten_auf("text().includes('0 Einträge') && q('.baumzeile')")));

  // A new entry with a generated password of the default length.
  ASSERT_TRUE(tresor_schritt(t, "knopf('＋ Eintrag').click();" + warten_auf("q('#te-titel')") +
                                    "setzen(q('#te-titel'), 'Bank'); setzen(q('#te-benutzer'), 'anna.bank');" +
                                    "knopf('Passwort erzeugen').click();" +
                                    warten_auf("q('[data-erzeugt]') && q('[data-erzeugt]').textContent.length === 20") +
                                    "knopf('Übernehmen').click();" + warten_auf("q('#te-passwort').value.length === 20")));
  foto(t, "e2e-tresor-editor");
  ASSERT_TRUE(tresor_schritt(t, "knopf('Speichern', dialog()).click();" + warten_auf("!dialog() && q('.eintrag[data-titel=\"Bank\"]')")));

  // Edit: the address is added.
  ASSERT_TRUE(tresor_schritt(t, "q('.eintrag[data-titel=\"Bank\"]').click();" + warten_auf("q('#te-titel') && q('#te-titel').value === 'Bank'") +
                                    "setzen(q('#te-url'), 'https://bank.example');" + "knopf('Speichern', dialog()).click();" +
                                    warten_auf("!dialog() && q('.eintrag[data-titel=\"Bank\"]').textContent.includes('https://bank.example')")));

  // The user name onto the system clipboard.
  ASSERT_TRUE(tresor_schritt(t, "q('.eintrag[data-titel=\"Bank\"] button[title=\"Benutzername kopieren\"]').click();" +
                                    warten_auf("text().includes('Benutzername kopiert – wird nach 30 s gelöscht.')")));
  std::string ablage;
  for (int i = 0; i < 200 && ablage != "anna.bank"; ++i, std::this_thread::sleep_for(50ms)) ablage = xclip_lesen();
  EXPECT_EQ(ablage, "anna.bank");
  foto(t, "e2e-tresor-offen");

  // Lock and unlock.
  ASSERT_TRUE(tresor_schritt(t, "knopf('🔒 Sperren').click();" + warten_auf("text().includes('🔐 Passwort-Tresor gesperrt')") +
                                    "setzen(q('input[aria-label=\"Master-Passwort\"]'), " + json(alt).dump() + ");" +
                                    warten_auf("knopf('Entsperren')") + "knopf('Entsperren').click();" +
                                    warten_auf("text().includes('1 Einträge') && q('.eintrag[data-titel=\"Bank\"]')")));

  // The backups dialog: the day's one backup, taken by the first save before
  // "Bank" existed, so nothing of it is missing from the vault; a list of
  // missing entries or an error is a wrong answer.
  ASSERT_TRUE(tresor_schritt(t, "knopf('🕘 Sicherungen').click();" + warten_auf("dialog() && q('.sicherung')") +
                                    "const zeilen = document.querySelectorAll('.dialog .sicherung').length;"
                                    "if (zeilen !== 1) throw new Error('backups listed: ' + zeilen);" +
                                    "knopf('Fehlende Einträge …', q('.sicherung')).click();" +
                                    warten_auf("text().includes('In dieser Sicherung fehlt nichts') || q('.dialog .frage input[type=checkbox]') || q('.dialog .fehler')") +
                                    "if (!text().includes('In dieser Sicherung fehlt nichts – alle Einträge und 2FA-Schlüssel sind im Tresor.') ||"
                                    "    q('.dialog input[type=checkbox]') || q('.dialog .fehler'))"
                                    "  throw new Error('compare: ' + dialog().innerText);"));
  foto(t, "e2e-tresor-sicherungen");
  ASSERT_TRUE(tresor_schritt(t, "knopf('Schliessen', dialog()).click();" + warten_auf("!dialog()")));

  // A new master password.
  ASSERT_TRUE(tresor_schritt(t, "knopf('🔑 Passwort ändern').click();" + warten_auf("q('#sa-alt')") +
                                    "setzen(q('#sa-alt'), " + json(alt).dump() + "); setzen(q('#sa-neu'), " + json(neu).dump() +
                                    "); setzen(q('#sa-wdh'), " + json(neu).dump() + ");" + "haken('aufgeschrieben').click();" +
                                    warten_auf("haken('aufgeschrieben').checked") + "knopf('Ändern', dialog()).click();" +
                                    warten_auf("text().includes('Fertig – der Tresor hat den neuen Schlüssel.')") +
                                    "knopf('Schliessen', dialog()).click();" + warten_auf("!dialog()")));

  // The vault as the fake holds it opens in keepassxc-cli with the new password only.
  std::optional<std::string> bytes;
  for (const auto& p : dienst.baum().unter("/Persoenlich/Passwörter"))
    if (p.ends_with(".kdbx") && p.find("/Sicherungen/") == std::string::npos) bytes = dienst.baum().inhalt(p);
  ASSERT_TRUE(bytes) << "no vault file in the personal area";
  const fs::path datei = daten_.pfad() / "vom-dienst.kdbx";
  ASSERT_TRUE(kv::datei::atomar_schreiben(datei, *bytes));
  auto zeigen = kv::testing::run({"keepassxc-cli", "show", "-q", "-a", "UserName", "-a", "URL", datei.string(), "Bank"}, neu + "\n", daten_.pfad());
  EXPECT_EQ(zeigen.status, 0) << zeigen.err;
  EXPECT_EQ(zeigen.out, "anna.bank\nhttps://bank.example\n");
  auto mit_altem = kv::testing::run({"keepassxc-cli", "ls", "-q", datei.string()}, alt + "\n", daten_.pfad());
  EXPECT_NE(mit_altem.status, 0);
}

}  // namespace
