// End-to-end run of the real window program against the fake service: a
// moderator signs in, the main shell starts the Click'n'Load receiver, curl
// posts links as a web page would, and the prompt names the host the browser
// reported; nothing reaches the service before the moderator accepts, and the
// accepted links wait in the Hoster tab.
#include "cnl_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"

// A named namespace keeps these names out of the other files of a unity batch.
namespace kvcnl_e2e {

using namespace kve2e;

const std::string CNL_HILFEN = EINGABE_HILFEN +
    "const schale = () => q('.schale nav.kopf[role=\"tablist\"]');"
    "const sprachKnopf = (text) => [...document.querySelectorAll('.sprachen button')].find((k) => k.textContent.trim() === text);"
    "const modal = () => [...document.querySelectorAll('.dialog')].find((d) => d.querySelector('h2')?.textContent === \"Click'n'Load\");";

std::string cnl_skript(const std::string& koerper) { return seite(CNL_HILFEN + koerper + "\nreturn true;"); }

class ClickNLoadFenster : public Fenster {};

TEST_F(ClickNLoadFenster, TheModeratorsPromptNamesTheReportedHostSendsNothingAndTheHosterTabKeepsTheAcceptedLinks) {
  kvfake::FakeDienst dienst(daten_.pfad() / "dienst");
  dienst.nutzer_anlegen("mia", {"geheim-1", false, "", "moderator=1"});
  kvtest::PrivateSitzung sitzung(daten_.pfad() / "sitzung", true);
  Treiber t(daten_.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  ASSERT_TRUE(t.offen()) << t.fehler();
  ASSERT_TRUE(t.skript_zeitlimit(600s));

  auto angemeldet = t.skript(cnl_skript(
      warten_auf("q('form.anmeldung #benutzer') && sprachKnopf('Deutsch')") + "sprachKnopf('Deutsch').click();" +
      warten_auf("document.documentElement.lang === 'de'") +
      "setzen(q('#benutzer'), 'mia'); setzen(q('#passwort'), 'geheim-1');" +
      warten_auf("!q('form.anmeldung button[type=\"submit\"]').disabled") +
      "q('form.anmeldung button[type=\"submit\"]').click();" + warten_auf("schale()")));
  ASSERT_EQ(wert(angemeldet), true) << angemeldet.dump();
  ASSERT_TRUE(kvcnl::antwortet(120s)) << "the main shell did not start the receiver for the moderator";

  dienst.mitschnitt_leeren();
  EXPECT_EQ(kvcnl::curl(daten_.pfad(), {"-H", "Origin: https://links.example.org", "--data-urlencode",
                                        "urls=https://a.example/1\nhttps://a.example/2", "--data-urlencode",
                                        "passwords=geheim", "--data-urlencode", "source=https://erfunden.example/",
                                        "http://127.0.0.1:9666/flash/add"}),
            kvcnl::antwort("success\r\n"));
  auto gezeigt = t.skript(cnl_skript(
      warten_auf("modal()", "return [modal().querySelector('b').textContent, "
                            "[...modal().querySelectorAll('p')].map((p) => p.textContent)];")));
  EXPECT_EQ(wert(gezeigt), json::array({"links.example.org",
                                        json::array({"links.example.org möchte 2 Links an das Programm senden (mit Archiv-Passwort).",
                                                     "Die Herkunft meldet der Browser; sie ist nicht geprüft.",
                                                     "Übernehmen öffnet den Hoster-Tab – geladen wird erst nach „Prüfen“ und „Herunterladen“."})}))
      << gezeigt.dump();
  foto(t, "e2e-clicknload-de");
  for (const auto& m : dienst.mitschnitt()) {
    EXPECT_EQ(m.koerper.find("a.example"), std::string::npos) << m.methode << " " << m.pfad << " before accepting";
    for (const auto& [k, w] : m.query) EXPECT_EQ(w.find("a.example"), std::string::npos) << m.pfad << "?" << k;
  }

  // Accepted, the Hoster tab opens with the links and the archive password filled in; nothing is
  // sent before "Prüfen".
  auto angenommen = t.skript(cnl_skript(
      "const k = [...modal().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Übernehmen');"
      "k.click();" +
      warten_auf("!modal() && q('.mod-hoster textarea') && q('.mod-hoster textarea').value",
                 "const tab = [...document.querySelectorAll('.unterreiter [role=\"tab\"]')].find((b) => b.getAttribute('aria-selected') === 'true');"
                 "return [tab.textContent.includes('📦 Hoster'), q('.mod-hoster textarea').value, "
                 "q('.mod-hoster input[aria-label=\"Archiv-Passwort\"]').value === 'geheim'];")));
  EXPECT_EQ(wert(angenommen), json::array({true, "https://a.example/1\nhttps://a.example/2", true})) << angenommen.dump();
  foto(t, "e2e-clicknload-uebernommen-de");
  for (const auto& m : dienst.mitschnitt()) EXPECT_EQ(m.koerper.find("a.example"), std::string::npos) << m.pfad << " after accepting";
}

}  // namespace kvcnl_e2e
