// End-to-end run of the real window program against the fake service: sign in
// with a second factor, the main shell, sign out; photographs of the sign-in
// window and the main shell in German and English.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

namespace {

using namespace kve2e;

// Page helpers: typing into React inputs and pressing buttons by their text.
const std::string HILFEN = EINGABE_HILFEN +
    "const abfrage = () => q('input[name=\"zf-code\"]');"
    "const schale = () => q('.schale nav.kopf[role=\"tablist\"]');"
    "const abmeldeKnopf = () => [...document.querySelectorAll('.schale .werkzeuge button')]"
    "  .find((k) => (k.title || '').endsWith('(anna)'));"
    "const sprachKnopf = (text) => [...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === text);"
    "const zeichnen = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

// A page script; it gives true unless it returns something else first.
std::string skript(const std::string& koerper) { return seite(HILFEN + koerper + "\nreturn true;"); }

// The sign-in form in the chosen language, photographed.
void formular_in(Treiber& t, const std::string& sprache, const std::string& knopf, const std::string& anmelden) {
  auto r = t.skript(skript(warten_auf("q('form.anmeldung #benutzer') && sprachKnopf('" + knopf + "')") +
                           "sprachKnopf('" + knopf + "').click();" +
                           warten_auf("document.documentElement.lang === '" + sprache +
                                      "' && q('form.anmeldung button[type=\"submit\"]').textContent.trim() === '" +
                                      anmelden + "'")));
  ASSERT_EQ(wert(r), true) << r.dump();
  foto(t, "e2e-anmeldung-" + sprache);
}

// Fills in the form and sends it; waits for the main shell.
void anmelden(Treiber& t) {
  auto r = t.skript(skript(
      "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
      warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
      "q('form.anmeldung button[type=\"submit\"]').click();" + warten_auf("schale()")));
  ASSERT_EQ(wert(r), true) << r.dump();
}

// Confirms the sign-out question; waits for the sign-in form.
void abmelden(Treiber& t, const std::string& frage, const std::string& knopf) {
  auto r = t.skript(skript(
      warten_auf("abmeldeKnopf()") + "abmeldeKnopf().click();" +
      warten_auf("q('.dialog h2') && q('.dialog h2').textContent === '" + frage + "' && q('.dialog button.haupt')") +
      "const k = q('.dialog button.haupt');"
      "if (k.textContent.trim() !== '" + knopf + "') throw new Error('button: ' + k.textContent);"
      "k.click();" +
      warten_auf("q('form.anmeldung #benutzer') && !schale()", "return await b.invoke('current_user');")));
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_TRUE(wert(r).is_null()) << r.dump();
}

class Anmeldung : public Fenster {};

TEST_F(Anmeldung, SignInWithASecondFactorShowTheMainShellAndSignOutInBothLanguages) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "erforderlich", ""});
  // A private session bus with an unlocked keyring for the program (the
  // device's confirmation is kept there).
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  auto umgebung = kvtest::fenster_umgebung(dienst, sitzung);

  Treiber t(daten_.pfad(), {"--automation"}, umgebung);
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  // German: the form, then the sign-in; the service asks for the second
  // factor, which a wrong code does not pass and the right one does.
  formular_in(t, "de", "Deutsch", "Anmelden");
  anmelden(t);
  auto zf = t.skript(skript(
      warten_auf("abfrage()") + "const knopf = () => q('.dialog button.haupt');"
      "setzen(abfrage(), '000000');" + warten_auf("!knopf().disabled") + "knopf().click();" +
      warten_auf("q('.dialog [role=\"alert\"]')") + "const falsch = q('.dialog [role=\"alert\"]').textContent;"
      "setzen(abfrage(), '" + dienst.zwei_faktor_code + "');" + warten_auf("!knopf().disabled") + "knopf().click();" +
      warten_auf("!abfrage() && !q('.dialog-grund') && schale()", "return falsch;")));
  ASSERT_TRUE(zf.contains("ok")) << zf.dump();
  EXPECT_EQ(wert(zf), "Der Code ist falsch.") << zf.dump();
  ASSERT_EQ(dienst.geraete_tokens("anna").size(), 1u);

  auto haupt = t.skript(skript(
      warten_auf("schale() && q('.schale main.inhalt .dateibrowser') && abmeldeKnopf()",
                 "return [abmeldeKnopf().title, [...document.querySelectorAll('.schale nav.kopf button')].length > 0];")));
  EXPECT_EQ(wert(haupt), json::array({"Abmelden (anna)", true})) << haupt.dump();
  foto(t, "e2e-hauptfenster-de");
  abmelden(t, "Abmelden?", "Abmelden");

  // English: the confirmed device is not asked again.
  dienst.mitschnitt_leeren();
  formular_in(t, "en", "English", "Sign in");
  anmelden(t);
  auto en = t.skript(skript(
      warten_auf("schale() && q('.schale main.inhalt .dateibrowser') && abmeldeKnopf() && abmeldeKnopf().title === 'Sign out (anna)'",
                 "return true;")));
  EXPECT_EQ(wert(en), true) << en.dump();
  // The shell's requests carry the device's confirmation.
  const std::string token = dienst.geraete_tokens("anna").front();
  bool mit_geraet = false;
  for (const auto& m : dienst.mitschnitt()) {
    auto [von, bis] = m.kopf.equal_range("x-kv-geraet");
    for (auto it = von; it != bis; ++it) mit_geraet = mit_geraet || it->second.starts_with(token + ".");
  }
  EXPECT_TRUE(mit_geraet);
  auto ohne_abfrage = t.skript(skript("await zeichnen(); return !abfrage();"));
  EXPECT_EQ(wert(ohne_abfrage), true) << ohne_abfrage.dump();
  foto(t, "e2e-hauptfenster-en");
  abmelden(t, "Sign out?", "Sign out");
}

}  // namespace
