// End-to-end run of the SSH console in the real window, signed in against the
// fake service, to a loopback sshd: a page script connects through a page
// channel, takes the host key, runs `seq 1 300000` in the terminal and checks
// that every byte arrives in order while another command answers in between;
// the shell's exit ends the session. A photograph of the connected window.
#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "sshd_peer.hpp"

namespace {

using namespace kve2e;


// Page script: connects session `id` through a channel kept in
// window.__kvSsh, answers the host-key question with yes and hands back the
// messages up to the connect's answer.
std::string verbinden_skript(int port, const std::string& schluessel) {
  return "const id = 'fenster-ssh-1';"
         "const s = window.__kvSsh = {nachrichten: [], bytes: '', daten: 0, fehler: [], ende: null};"
         // From the first number on, another command goes through the bridge,
         // again after each answer until the output is complete; each answer
         // notes how far the output was then.
         "s.zwischen = [];"
         "const fragen = () => b.invoke('get_settings').then((e) => {"
         "  const fertig = s.bytes.includes('ENDE\\r\\n');"
         "  s.zwischen.push({parallel: e.parallel, bytes: s.bytes.length, fertig});"
         "  if (!fertig) fragen();"
         "}, (e) => s.fehler.push(e));"
         "s.kanal = new b.Kanal((m) => {"
         "  if (m.art === 'daten') {"
         "    s.bytes += atob(m.b64); s.daten++;"
         "    if (!s.gefragt && s.bytes.includes('ANFANG\\r\\n')) { s.gefragt = true; fragen(); }"
         "    return;"
         "  }"
         "  s.nachrichten.push(m);"
         "  if (m.art === 'hostschluessel')"
         "    b.invoke('ssh_antwort_hostschluessel', {id, annehmen: true}).catch((e) => s.fehler.push(e));"
         "  if (m.art === 'ende') s.ende = m;"
         "});"
         "await b.invoke('ssh_verbinden', {id, host: '127.0.0.1', port: " + std::to_string(port) +
         ", benutzer: 'root', schluesselDatei: " + json(schluessel).dump() +
         ", cols: 100, rows: 30, kanal: s.kanal});"
         "return {nachrichten: s.nachrichten, fehler: s.fehler};";
}

// Page script: the command line goes in; once the shell has ended, the
// output between the markers is compared with the numbers 1 to 300000.
// The markers are written split, so the terminal's echo of the line holds neither.
const std::string AUSGABE_SKRIPT =
    "const s = window.__kvSsh;"
    "await b.invoke('ssh_eingabe', {id: 'fenster-ssh-1',"
    "  daten: \"stty -echo; printf 'AN''FANG\\\\n'; seq 1 300000; printf 'EN''DE\\\\n'; exit\\n\"});" +
    warten_auf("s.ende", "", 240) +
    "const anfang = s.bytes.indexOf('ANFANG\\r\\n') + 8, ende = s.bytes.indexOf('ENDE\\r\\n');"
    "const teile = [];"
    "for (let i = 1; i <= 300000; i++) teile.push(String(i));"
    "const erwartet = teile.join('\\r\\n') + '\\r\\n';"
    "const gelesen = anfang >= 8 && ende >= anfang ? s.bytes.slice(anfang, ende) : '';"
    "let abweichung = -1;"
    "if (gelesen !== erwartet) { abweichung = 0; while (gelesen[abweichung] === erwartet[abweichung]) abweichung++; }"
    "return {gleich: gelesen === erwartet, laenge: gelesen.length, erwartet: erwartet.length, abweichung,"
    "  dort: abweichung < 0 ? '' : gelesen.slice(Math.max(0, abweichung - 40), abweichung + 40),"
    "  gesamt: s.bytes.length, daten: s.daten, zwischen: s.zwischen, nachrichten: s.nachrichten, fehler: s.fehler};";

// The fake service with a user who has the SSH right, sshd, and the program
// signed in in German.
class SshFenster : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {.passwort = "geheim-1", .ssh_recht = R"({"erlaubt":true})"});
    sshd_ = std::make_unique<kvtest::Sshd>(daten_.pfad() / "sshd");
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"},
                                   kvtest::fenster_umgebung(*dienst_, *sitzung_));
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(300s));
    auto angemeldet = t_->skript(seite(EINGABE_HILFEN + deutsch_anmelden("anna", "geheim-1") +
                                       warten_auf("q('nav.kopf button')") + "return true;"));
    ASSERT_EQ(wert(angemeldet), true) << angemeldet.dump();
  }
  // The connect's messages up to its answer, and the page's failed calls.
  json verbinden() { return t_->skript(seite(verbinden_skript(sshd_->port(), sshd_->client_schluessel().string()))); }

  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::Sshd> sshd_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
};

TEST_F(SshFenster, APageConnectsThroughAChannelAndGetsEveryByteOfSeqInOrderWhileAnotherCommandAnswers) {
  Treiber& t = *t_;
  const kvtest::Sshd& sshd = *sshd_;
  const std::string port = std::to_string(sshd.port());
  auto verbunden = verbinden();
  ASSERT_TRUE(verbunden.contains("ok")) << verbunden.dump();
  const json& aufbau = verbunden["ok"];
  ASSERT_EQ(aufbau["fehler"], json::array()) << aufbau.dump();
  ASSERT_EQ(aufbau["nachrichten"].size(), 4u) << aufbau.dump();
  EXPECT_EQ(aufbau["nachrichten"][0], json({{"art", "status"}, {"text", "Verbinde mit 127.0.0.1:" + port + " …"}}));
  EXPECT_EQ(aufbau["nachrichten"][1]["art"], "hostschluessel");
  EXPECT_EQ(aufbau["nachrichten"][1]["algorithmus"], "ssh-ed25519");
  EXPECT_EQ(aufbau["nachrichten"][1]["geaendert"], false);
  EXPECT_EQ(aufbau["nachrichten"][2], json({{"art", "status"}, {"text", "Anmelden …"}}));
  EXPECT_EQ(aufbau["nachrichten"][3], json({{"art", "verbunden"}}));
  foto(t, "e2e-ssh-verbunden");

  auto lauf = t.skript(seite(AUSGABE_SKRIPT));
  ASSERT_TRUE(lauf.contains("ok")) << lauf.dump().substr(0, 4000);
  const json& r = lauf["ok"];
  EXPECT_EQ(r["gleich"], true) << "read " << r["laenge"] << " of " << r["erwartet"] << " bytes, first difference at "
                               << r["abweichung"] << ": " << r["dort"];
  EXPECT_EQ(r["fehler"], json::array()) << r["fehler"].dump();
  // The other command kept answering while the numbers were coming, also
  // once more than half of them had arrived.
  ASSERT_TRUE(r["zwischen"].is_array()) << r.dump().substr(0, 4000);
  int waehrend = 0;
  bool zweite_haelfte = false;
  for (const auto& z : r["zwischen"]) {
    EXPECT_EQ(z["parallel"], 2) << z.dump();
    if (z["fertig"] == true) continue;
    ++waehrend;
    zweite_haelfte = zweite_haelfte || z["bytes"].get<std::size_t>() > r["gesamt"].get<std::size_t>() / 2;
  }
  EXPECT_GE(waehrend, 2) << r["zwischen"].dump();
  EXPECT_TRUE(zweite_haelfte) << r["zwischen"].dump();
  // The shell's exit ends the session, after all of its output.
  ASSERT_EQ(r["nachrichten"].size(), 5u) << r["nachrichten"].dump();
  EXPECT_EQ(r["nachrichten"][4], json({{"art", "ende"}, {"grund", "Sitzung beendet (Status 0)."}}));

  // The accepted key is in the program's known_hosts.
  const std::string bekannt =
      kvtest::datei_inhalt(daten_.pfad() / "data" / "ch.korvane.download" / "ssh" / "known_hosts");
  EXPECT_NE(bekannt.find("[127.0.0.1]:" + port + " ssh-ed25519 "), std::string::npos) << bekannt;
}

// The page is loaded anew while a session floods its channel: the program
// goes on answering, and the new page's connect under the same id takes the
// place of the old session and works as the first did.
TEST_F(SshFenster, APageLoadedAnewDuringAFloodConnectsAgainUnderTheSameId) {
  Treiber& t = *t_;
  auto erste = verbinden();
  ASSERT_TRUE(erste.contains("ok")) << erste.dump();
  ASSERT_EQ(erste["ok"]["nachrichten"].size(), 4u) << erste.dump();
  auto flut = t.skript(seite("const s = window.__kvSsh;"
                             "await b.invoke('ssh_eingabe', {id: 'fenster-ssh-1', daten: 'stty -echo; seq 1 5000000\\n'});" +
                             warten_auf("s.daten > 100", "", 60) + "setTimeout(() => location.reload(), 0); return true;"));
  ASSERT_EQ(wert(flut), true) << flut.dump();
  // The new page: no state of the old one, the bridge there.
  bool neu = false;
  for (int i = 0; i < 600 && !neu; ++i, std::this_thread::sleep_for(100ms))
    neu = wert(t.skript(seite("return !window.__kvSsh;"))) == true;
  ASSERT_TRUE(neu);
  auto wieder = t.skript(seite("return (await b.invoke('get_settings')).parallel;"));
  EXPECT_EQ(wert(wieder), 2) << wieder.dump();

  // The host key is known now: no question this time.
  auto zweite = verbinden();
  ASSERT_TRUE(zweite.contains("ok")) << zweite.dump();
  EXPECT_EQ(zweite["ok"]["nachrichten"],
            json({{{"art", "status"}, {"text", "Verbinde mit 127.0.0.1:" + std::to_string(sshd_->port()) + " …"}},
                  {{"art", "status"}, {"text", "Anmelden …"}},
                  {{"art", "verbunden"}}}));
  auto danach = t.skript(seite(
      "const s = window.__kvSsh;"
      "await b.invoke('ssh_eingabe', {id: 'fenster-ssh-1', daten: \"stty -echo; printf 'WEI''TER\\\\n'\\n\"});" +
      warten_auf("s.bytes.includes('WEITER\\r\\n')", "", 60) + "await b.invoke('ssh_trennen', {id: 'fenster-ssh-1'});" +
      warten_auf("s.nachrichten.filter((m) => m.art === 'ende').length === 2", "", 60) +
      "return {nachrichten: s.nachrichten.slice(3), fehler: s.fehler};"));
  ASSERT_TRUE(danach.contains("ok")) << danach.dump();
  EXPECT_EQ(danach["ok"]["fehler"], json::array());
  EXPECT_EQ(danach["ok"]["nachrichten"], json({{{"art", "ende"}, {"grund", "Verbindung getrennt."}},
                                              {{"art", "ende"}, {"grund", "Verbindung beendet."}}}));
}

}  // namespace
