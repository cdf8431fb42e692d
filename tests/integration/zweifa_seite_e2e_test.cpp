// End-to-end run of the real window program against the fake service: the
// vault's 2FA-codes tab. Create a vault, add a code by its key, see it count
// down and equal oathtool's, add a second, reorder them by the keyboard and
// remove one. A photograph of the tab stays in the build folder.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "programm_lauf.hpp"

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

/** oathtool's code of a Base32 key at a second since the epoch. */
std::string oathtool_code(const std::string& schluessel, long sekunde) {
  auto r = kv::testing::run({"oathtool", "--totp", "-b", "-N", "@" + std::to_string(sekunde), schluessel}, "", fs::temp_directory_path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

class ZweiFaSeite : public Fenster {};

TEST_F(ZweiFaSeite, AddACodeSeeItTickReorderAndRemove) {
  if (!platform::programm_suchen("oathtool")) GTEST_FAIL() << fehlt_hinweis("oathtool", "oathtool");
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {"geheim-1", false, "", "perso_quota=1073741824", false});
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  const std::string master = "Erstes Master Passwort 1";
  ASSERT_TRUE(zweifa_schritt(
      t, warten_auf("q('form.anmeldung #benutzer') && reiter('.sprachen button', 'Deutsch')") + "reiter('.sprachen button', 'Deutsch').click();" +
             warten_auf("document.documentElement.lang === 'de'") + "setzen(q('#benutzer'), 'anna'); setzen(q('#passwort'), 'geheim-1');" +
             warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") + "q('form.anmeldung button[type=\"submit\"]').click();" +
             warten_auf("reiter('nav.kopf button', 'Persönlicher Bereich')") + "reiter('nav.kopf button', 'Persönlicher Bereich').click();" +
             warten_auf("reiter('.unterreiter button', 'Passwörter')") + "reiter('.unterreiter button', 'Passwörter').click();" +
             warten_auf("text().includes('🔐 Passwort-Tresor anlegen')") + "setzen(q('input[aria-label=\"Master-Passwort\"]'), " + json(master).dump() +
             ");" + "setzen(q('input[aria-label=\"Wiederholen\"]'), " + json(master).dump() + ");" +
             "[...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Ich habe verstanden')).querySelector('input').click();" +
             warten_auf("knopf('Tresor anlegen')") + "knopf('Tresor anlegen').click();" + warten_auf("reiter('.unterreiter button', '2FA-Codes')") +
             "reiter('.unterreiter button', '2FA-Codes').click();" + warten_auf("text().includes('Noch keine 2FA-Codes.')")));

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
  auto gelesen = zweifa_skript(t, "return [zeile('Beispiel').querySelector('.code').textContent.replace(' ', ''), Math.floor(Date.now() / 1000)];");
  ASSERT_TRUE(gelesen.is_array()) << gelesen.dump();
  const std::string code = gelesen[0].get<std::string>();
  const long jetzt = gelesen[1].get<long>();
  EXPECT_TRUE(code == oathtool_code(erster, jetzt) || code == oathtool_code(erster, jetzt - 30)) << code;
  // It ticks: the ring's seconds change.
  ASSERT_TRUE(zweifa_schritt(t, "const r0 = zeile('Beispiel').querySelector('svg.ring').dataset.rest;" +
                                    warten_auf("zeile('Beispiel').querySelector('svg.ring').dataset.rest !== r0")));
  foto(t, "e2e-zweifa-codes");

  // The keyboard on the handle moves the first code down; the vault keeps the order.
  ASSERT_TRUE(zweifa_schritt(t, "zeile('Beispiel').querySelector('.griff').dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown', bubbles: true}));" +
                                    warten_auf("reihe() === 'Zweiter,Beispiel'")));
  ASSERT_TRUE(zweifa_schritt(t, "reiter('.tresor-offen .unterreiter button', 'Passwörter').click();" + warten_auf("q('.tresor-gruppen') && !zeile('Zweiter')") +
                                    "reiter('.tresor-offen .unterreiter button', '2FA-Codes').click();" + warten_auf("reihe() === 'Zweiter,Beispiel'")));

  // Removing asks the browser's question; answered yes, the entry goes.
  ASSERT_TRUE(zweifa_schritt(t, "window.confirm = () => true;" + std::string("knopf('Entfernen', zeile('Zweiter')).click();") +
                                    warten_auf("text().includes('Entfernt.') && reihe() === 'Beispiel'")));
}

}  // namespace
