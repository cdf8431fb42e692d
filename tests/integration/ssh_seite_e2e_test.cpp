// End-to-end run of the SSH section in the real window, signed in against the
// fake service behind nginx (which also carries the container gateway to the
// bridge in front of sshd): a vault is made, a server added with a vault key;
// the first connect takes the host key, signs in through "🔒 Mit Passwort …"
// and installs the key, the next click signs in by key. Typed input, Ctrl+V
// from the X clipboard, the file view (GTK dialogs answered on the display),
// a tunnel to an HTTP server on the server's loopback, an announced port,
// the assistant's "⌨ Einfügen", the container's console through the gateway
// and the notes. Photographs in German and English.
#include <chrono>
#include <fstream>
#include <thread>

#include "dienst_hilfen.hpp"
#include "fake_gateway.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "nginx_peer.hpp"
#include "sshd_peer.hpp"

namespace {

using namespace kve2e;

const std::string SSH_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const knopfMit = (teil, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.includes(teil) && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const dialog = () => q('dialog[open]') || q('[role=dialog]');"
    "const feld = (wo, anfang) => [...wo.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(anfang)).querySelector('input, textarea');"
    "const sitzung = () => [...document.querySelectorAll('.ssh-sitzung')].find((s) => !s.hidden);"
    "const terminal = () => { const s = sitzung(); const r = s && s.querySelector('.xterm-rows'); return r ? r.innerText : ''; };"
    "const schreibfeld = (f, v) => { Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(f, v);"
    "  f.dispatchEvent(new Event('input', {bubbles: true})); };"
    "const reiter = (teil) => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes(teil));";

bool schritt(Treiber& t, const std::string& koerper) {
  auto r = t.skript(seite(SSH_HILFEN + koerper + "\nreturn true;"));
  if (wert(r) == true) return true;
  ADD_FAILURE() << r.dump().substr(0, 4000);
  return false;
}

json holen(Treiber& t, const std::string& koerper) { return wert(t.skript(seite(SSH_HILFEN + koerper))); }

std::string datei_lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program printing into the X clipboard and serving it until it ends.
class Zwischenablage {
 public:
  explicit Zwischenablage(const std::string& text)
      : kind_({"xclip", "-quiet", "-selection", "clipboard", "-loops", "5"}, kvtest::Umgebung{}, true) {
    kind_.zeile(text);
    kind_.eingabe_schliessen();
  }
  ~Zwischenablage() { ::kill(kind_.pid(), SIGTERM); }

 private:
  kvtest::Kind kind_;
};

class SshSeite : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (!platform::programm_suchen("xdotool")) GTEST_FAIL() << fehlt_hinweis("xdotool", "xdotool");
    if (!platform::programm_suchen("xclip")) GTEST_FAIL() << fehlt_hinweis("xclip", "xclip");
    const fs::path sshd_ordner = daten_.pfad() / "sshd";
    // Keys installed by the program land in the session HOME; the
    // container's key in the peer's own file.
    sshd_ = std::make_unique<kvtest::Sshd>(
        sshd_ordner, kvtest::SshdOptionen{.zusatz = "PasswordAuthentication yes\nAuthorizedKeysFile " +
                                                    (sshd_ordner / "home/.ssh/authorized_keys").string() + " " +
                                                    (sshd_ordner / "authorized_keys").string() + "\n"});
    nutzer_ = std::make_unique<kvtest::WegwerfNutzer>(PASSWORT);
    // The file view starts in the account's home: the session HOME.
    ASSERT_EQ(kvtest::Kind({"usermod", "-d", (sshd_ordner / "home").string(), nutzer_->name()}, kvtest::Umgebung{}, false).warten(), 0);
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("anna", {.passwort = "geheim-1", .beschreibung = "perso_quota=1073741824", .ssh_recht = R"({"erlaubt":true})"});
    dienst_->begleiter().container_einrichten(
        {.benutzer = nutzer_->name(), .authorized_keys = sshd_->authorized_keys()});
    bruecke_ = std::make_unique<kvfake::GatewayBruecke>(dienst_->zertifikate(), sshd_->port(), "-", "box1");
    nginx_ = std::make_unique<kvtest::Nginx>(daten_.pfad() / "nginx", dienst_->zertifikate(), dienst_->basis(),
                                             bruecke_->nginx_ort(), false);
    // The page the tunnel reaches, on the server's loopback.
    web_ordner_ = daten_.pfad() / "web";
    fs::create_directories(web_ordner_);
    std::ofstream(web_ordner_ / "index.html") << "<p>Korvane-Tunnelziel</p>\n";
    web_port_ = kv::testing::freier_port();
    web_ = std::make_unique<kvtest::Kind>(std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1",
                                                                   "--directory", web_ordner_.string(),
                                                                   std::to_string(web_port_)},
                                          kvtest::Umgebung{}, false);
    // The browser: a stand-in that fetches what the program opens.
    const fs::path bin = daten_.pfad() / "bin";
    fs::create_directories(bin);
    geoeffnet_ = daten_.pfad() / "geoeffnet";
    fs::create_directories(geoeffnet_);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nn=$(date +%s%N)\necho \"$1\" > " << geoeffnet_.string()
                                    << "/$n.url\ncurl -s --max-time 10 \"$1\" > " << geoeffnet_.string() << "/$n.html 2>&1 &\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);

    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);
    auto umgebung = kvtest::fenster_umgebung(*dienst_, *sitzung_);
    for (auto& u : umgebung)
      if (u.starts_with("KORVANE_DIENST_BASIS=")) u = "KORVANE_DIENST_BASIS=https://127.0.0.1:" + std::to_string(nginx_->port());
    umgebung.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
    t_ = std::make_unique<Treiber>(daten_.pfad(), std::vector<std::string>{"--automation"}, umgebung);
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(300s));
  }
  void TearDown() override {
    if (web_) ::kill(web_->pid(), SIGTERM);
  }

  // Signs in in German and makes a vault under "🔐 Passwörter".
  void anmelden_und_tresor_anlegen() {
    Treiber& t = *t_;
    ASSERT_TRUE(schritt(t, deutsch_anmelden("anna", "geheim-1") + warten_auf("reiter('Persönlicher Bereich')")));
    const auto tokens = dienst_->zugangs_tokens("anna");
    ASSERT_FALSE(tokens.empty());
    bruecke_->erwarten(tokens.back(), "box1");
    ASSERT_TRUE(schritt(
        t, "reiter('Persönlicher Bereich').click();" +
               warten_auf("[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Passwörter'))") +
               "[...document.querySelectorAll('.unterreiter button')].find((k) => k.textContent.includes('Passwörter')).click();" +
               warten_auf("text().includes('🔐 Passwort-Tresor anlegen')") + "setzen(q('input[aria-label=\"Master-Passwort\"]'), " +
               json(MASTER).dump() + "); setzen(q('input[aria-label=\"Wiederholen\"]'), " + json(MASTER).dump() + ");" +
               "[...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Ich habe verstanden')).querySelector('input').click();" +
               warten_auf("knopf('Tresor anlegen')") + "knopf('Tresor anlegen').click();" + warten_auf("text().includes('0 Einträge')")));
  }

  // The terminal of the console in front shows `teil`.
  bool zeigt(const std::string& teil, int sekunden = 60) {
    return schritt(*t_, warten_auf("terminal().includes(" + json(teil).dump() + ")", "", sekunden));
  }

  // Keys typed on the display into the main window.
  void tippen(const std::string& text) {
    // The keyboard goes to the terminal of the console in front.
    ASSERT_TRUE(schritt(*t_, "sitzung().querySelector('.xterm-helper-textarea').focus();"));
    const std::string id = fenster_id("Korvane Download");
    ASSERT_NE(id, "");
    tasten(id, {"type", "--delay", "20", text});
  }
  void taste(const std::string& name) {
    const std::string id = fenster_id("Korvane Download");
    ASSERT_NE(id, "");
    tasten(id, {"key", "--clearmodifiers", name});
  }

  static constexpr const char* PASSWORT = "Wegwerf-Kennwort 7";
  static constexpr const char* MASTER = "Erstes Master Passwort 1";
  std::unique_ptr<kvtest::Sshd> sshd_;
  std::unique_ptr<kvtest::WegwerfNutzer> nutzer_;
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvfake::GatewayBruecke> bruecke_;
  std::unique_ptr<kvtest::Nginx> nginx_;
  fs::path web_ordner_, geoeffnet_;
  int web_port_ = 0;
  std::unique_ptr<kvtest::Kind> web_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
};


// The whole road of a saved server: added with a vault key, first connect by
// password with the key installed, then by key; typing, pasting, files,
// tunnels, an announced port, the assistant, the container and the notes.
TEST_F(SshSeite, AServerAddedWithAVaultKeyIsReachedByKeyAfterOnePasswordSignIn) {
  Treiber& t = *t_;
  anmelden_und_tresor_anlegen();
  if (HasFatalFailure()) return;
  const std::string port = std::to_string(sshd_->port());

  // The section; a server with a new vault key and no stored password.
  ASSERT_TRUE(schritt(t, "reiter('SSH').click();" + warten_auf("knopf('➕ Server hinzufügen') && text().includes('Noch keine Server')") +
                         // Plain shells: tmux's own screen would cover what the page writes.
                         "const tmux = [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Sitzung auf dem Server erhalten')).querySelector('input');"
                         "if (tmux.checked) tmux.click();" +
                         "knopf('➕ Server hinzufügen').click();" + warten_auf("q('form.ssh-form')") +
                         "const f = q('form.ssh-form');"
                         "setzen(feld(f, 'Name'), 'Testserver'); setzen(feld(f, 'Adresse'), '127.0.0.1');"
                         "setzen(feld(f, 'Port'), " + json(port).dump() + "); setzen(feld(f, 'Benutzer'), " +
                         json(nutzer_->name()).dump() + ");"
                         "const speichern = [...f.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Passwort im Tresor speichern'));"
                         "if (speichern && speichern.querySelector('input').checked) speichern.querySelector('input').click();"
                         "knopf('Speichern', f).click();" +
                         warten_auf("text().includes('🔑 SSH-Schlüssel erzeugt')")));
  auto oeffentlich = holen(t, "return [...document.querySelectorAll('textarea, code, pre, .geheimnis')].map((e) => e.value || e.textContent).find((x) => x.startsWith('ssh-ed25519 ')) || null;");
  ASSERT_TRUE(oeffentlich.is_string()) << oeffentlich.dump();
  EXPECT_TRUE(oeffentlich.get<std::string>().ends_with(" korvane-anna")) << oeffentlich.dump();
  foto(t, "e2e-ssh-schluessel-de");
  ASSERT_TRUE(schritt(t, "knopf('Später').click();" + warten_auf("knopfMit('Testserver')")));

  // First connect: the host key is asked; the key is not on the server yet,
  // so the sign-in by password installs it.
  ASSERT_TRUE(schritt(t, "knopfMit('Testserver').click();" + warten_auf("knopf('Vertrauen und verbinden')") +
                         "knopf('Vertrauen und verbinden').click();" +
                         warten_auf("sitzung() && sitzung().querySelector('.ssh-terminal').dataset.zustand === 'zu'")));
  ASSERT_TRUE(schritt(t, "knopfMit('🔒 Mit Passwort', sitzung()).click();" + warten_auf("dialog() && dialog().querySelector('input[type=password]')") +
                         "setzen(dialog().querySelector('input[type=password]'), " + json(std::string(PASSWORT)).dump() + ");"
                         "knopf('Verbinden', dialog()).click();" +
                         warten_auf("terminal().includes('SSH-Schlüssel auf dem Server hinterlegt')", "", 90)));
  const std::string installiert = datei_lesen(daten_.pfad() / "sshd/home/.ssh/authorized_keys");
  EXPECT_EQ(installiert, oeffentlich.get<std::string>() + "\n");

  // The next click signs in by key: a new console, no question on the way.
  ASSERT_TRUE(schritt(t, "knopf('⏏ Trennen', sitzung()).click();" +
                         warten_auf("sitzung().querySelector('.ssh-terminal').dataset.zustand === 'zu'") +
                         "q('.ssh-tab-zu').click();" + warten_auf("!sitzung() && knopfMit('Testserver')") +
                         "knopfMit('Testserver').click();" +
                         warten_auf("sitzung() && sitzung().querySelector('.ssh-terminal').dataset.zustand === 'offen'", "", 90) +
                         "if (dialog()) throw new Error('asked: ' + dialog().textContent);"));
  tippen("echo KV-$((6*7))");
  taste("Return");
  ASSERT_TRUE(zeigt("KV-42"));

  // Ctrl+V pastes the X clipboard onto the prompt.
  {
    Zwischenablage ablage("echo eingefuegt-$((2+3))");
    std::this_thread::sleep_for(500ms);
    taste("ctrl+v");
    ASSERT_TRUE(zeigt("echo eingefuegt-$((2+3))"));
    taste("Return");
    ASSERT_TRUE(zeigt("eingefuegt-5"));
  }
  foto(t, "e2e-ssh-terminal-de");

  // Files: upload through the GTK dialog, then download it back.
  const fs::path lokal = daten_.pfad() / "lokal";
  fs::create_directories(lokal);
  const std::string inhalt(300'000, 'x');
  std::ofstream(lokal / "hoch.bin", std::ios::binary) << inhalt;
  ASSERT_TRUE(schritt(t, "knopf('📁 Dateien', sitzung()).click();" + warten_auf("sitzung().querySelector('.ssh-dateiliste, .ssh-dateien p.leise')") +
                         warten_auf("!sitzung().textContent.includes('Verbinde Dateiansicht')") + "knopf('⬆ Hochladen', sitzung()).click();"));
  {
    const std::string id = fenster_id("Dateien hochladen");
    ASSERT_NE(id, "") << "the upload dialog did not appear";
    tasten(id, {"key", "--clearmodifiers", "ctrl+l", "sleep", "0.5", "type", "--delay", "30", (lokal / "hoch.bin").string()});
    tasten(id, {"sleep", "0.5", "key", "Return"});
  }
  ASSERT_TRUE(schritt(t, warten_auf("sitzung().textContent.includes('1 Datei(en) hochgeladen.') && [...sitzung().querySelectorAll('.ssh-dateiliste td')].some((z) => z.textContent.trim() === 'hoch.bin')")));
  EXPECT_EQ(datei_lesen(daten_.pfad() / "sshd/home/hoch.bin"), inhalt);
  foto(t, "e2e-ssh-dateien-de");
  ASSERT_TRUE(schritt(t, "const zeile = [...sitzung().querySelectorAll('.ssh-dateiliste tr')].find((z) => z.textContent.includes('hoch.bin'));"
                         "knopf('Herunterladen', zeile).click();"));
  {
    const std::string id = fenster_id("Speichern unter");
    ASSERT_NE(id, "") << "the save dialog did not appear";
    tasten(id, {"key", "--clearmodifiers", "ctrl+a", "sleep", "0.3", "type", "--delay", "30", (lokal / "zurueck.bin").string()});
    tasten(id, {"sleep", "0.5", "key", "Return"});
  }
  ASSERT_TRUE(schritt(t, warten_auf("sitzung().textContent.includes('„hoch.bin“ gespeichert.')")));
  EXPECT_EQ(datei_lesen(lokal / "zurueck.bin"), inhalt);
  EXPECT_FALSE(fs::exists(lokal / "zurueck.bin.part"));

  // A tunnel to the page on the server's loopback; the browser stand-in
  // fetches it through the tunnel.
  ASSERT_TRUE(schritt(t, "knopf('⌨ Terminal', sitzung()).click(); knopf('🌐 Tunnel', sitzung()).click();" +
                         warten_auf("dialog() && feld(dialog(), 'Port auf dem Server')") +
                         "setzen(feld(dialog(), 'Port auf dem Server'), " + json(std::to_string(web_port_)).dump() + ");"
                         "knopf('Tunnel öffnen + im Browser zeigen', dialog()).click();" +
                         warten_auf("dialog().querySelector('.ssh-tunnelliste') && dialog().querySelector('.ssh-tunnelliste').textContent.includes(" +
                                    json(std::to_string(web_port_)).dump() + ")")));
  auto geholt = [&] {
    std::string alles;
    for (const auto& e : fs::directory_iterator(geoeffnet_))
      if (e.path().extension() == ".html") alles += datei_lesen(e.path());
    return alles;
  };
  for (int i = 0; i < 100 && geholt().find("Korvane-Tunnelziel") == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(geholt().find("Korvane-Tunnelziel"), std::string::npos) << geholt();
  ASSERT_TRUE(schritt(t, warten_auf("[...dialog().querySelectorAll('.ssh-tunnelliste td')].some((z) => z.textContent.trim() === '1')")));
  foto(t, "e2e-ssh-tunnel-de");
  ASSERT_TRUE(schritt(t, "knopf('Fertig', dialog()).click();" + warten_auf("!dialog()")));

  // A program announcing a port brings the bar; the typed line itself does not.
  tippen("printf 'KORVANE-TUNNEL: %s\\n' 4" + std::to_string(web_port_ % 1000));
  taste("Return");
  ASSERT_TRUE(schritt(t, warten_auf("sitzung().querySelector('.ssh-portleiste') && sitzung().querySelector('.ssh-portleiste').textContent.includes('Port 4" +
                                    std::to_string(web_port_ % 1000) + "')") +
                         "if (sitzung().querySelectorAll('.ssh-portleiste').length !== 1) throw new Error('bars: ' + sitzung().querySelectorAll('.ssh-portleiste').length);"));
  foto(t, "e2e-ssh-portleiste-de");
  ASSERT_TRUE(schritt(t, "knopf('Ausblenden', sitzung()).click();" + warten_auf("!sitzung().querySelector('.ssh-portleiste')")));

  // The assistant's command goes onto the prompt, not run.
  ASSERT_TRUE(schritt(t, "knopf('🤖 KI-Assistent').click();" + warten_auf("q('.ssh-assistent textarea')") +
                         "schreibfeld(q('.ssh-assistent textarea'), 'Wie viel Platz ist frei?');"
                         "q('.ssh-assistent textarea').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                         warten_auf("knopfMit('⌨ Einfügen', q('.ssh-assistent'))") + "knopfMit('⌨ Einfügen', q('.ssh-assistent')).click();" +
                         warten_auf("q('.ssh-assistent').textContent.includes('mit Enter ausführen')")));
  ASSERT_TRUE(zeigt("df -h"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(holen(t, "return terminal().includes('Filesystem') || terminal().includes('Dateisystem');"), false);
  foto(t, "e2e-ssh-assistent-de");
  taste("ctrl+u");
  ASSERT_TRUE(schritt(t, "knopf('🤖 KI-Assistent').click();" + warten_auf("!q('.ssh-assistent')")));

  // Notes, saved after typing.
  ASSERT_TRUE(schritt(t, "knopf('📝 Notizen').click();" + warten_auf("dialog() && dialog().querySelector('textarea') && !dialog().querySelector('textarea').disabled") +
                         "schreibfeld(dialog().querySelector('textarea'), 'web01: Debian 13, Port 2222');" +
                         warten_auf("dialog().textContent.includes('✓ gespeichert')")));
  foto(t, "e2e-ssh-notizen-de");
  ASSERT_TRUE(schritt(t, "knopf('Schliessen', dialog()).click();" + warten_auf("!dialog()")));

  // The container's console through the gateway: the server is stored, the
  // key posted and the console opened.
  ASSERT_TRUE(schritt(t, "q('.ssh-reiter button[role=tab]').click();" + warten_auf("q('.ct-karte') && knopf('⌨ Terminal', q('.ct-karte'))") + "knopf('⌨ Terminal', q('.ct-karte')).click();" +
                         warten_auf("knopf('Vertrauen und verbinden')", "", 90) + "knopf('Vertrauen und verbinden').click();" +
                         warten_auf("sitzung() && sitzung().querySelector('.ssh-terminal').dataset.zustand === 'offen'", "", 90)));
  EXPECT_FALSE(bruecke_->aufrufe().empty());
  const auto container = dienst_->begleiter().container();
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->pubkey_hinterlegt);
  tippen("echo im-$((40+2))-container");
  taste("Return");
  ASSERT_TRUE(zeigt("im-42-container"));
  foto(t, "e2e-ssh-container-de");

  // The same views in English. The language change builds the page anew,
  // which ends its consoles; the saved server is one click away.
  ASSERT_TRUE(schritt(t, "reiter('Persönlicher Bereich').click();" + warten_auf("q('.werkzeuge button[title=\"Einstellungen\"]')") +
                         "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
                         warten_auf("dialog() && dialog().querySelectorAll('input[name=sprache]').length === 2") +
                         "dialog().querySelectorAll('input[name=sprache]')[1].click(); knopf('Speichern', dialog()).click();" +
                         warten_auf("document.documentElement.lang === 'en' && reiter('SSH')") + "reiter('SSH').click();" +
                         // The page built anew may still be the old one at the first click: the
                         // tab is clicked again until the section shows.
                         warten_auf("(knopf('🤖 AI assistant') && knopfMit('Testserver')) || (reiter('SSH')?.click(), false)") +
                         "knopfMit('Testserver').click();" +
                         warten_auf("sitzung() && sitzung().querySelector('.ssh-terminal').dataset.zustand === 'offen'", "", 90)));
  tippen("echo still-$((1+1))");
  taste("Return");
  ASSERT_TRUE(zeigt("still-2"));
  foto(t, "e2e-ssh-terminal-en");
  ASSERT_TRUE(schritt(t, "knopf('📁 Files', sitzung()).click();" + warten_auf("sitzung().querySelector('.ssh-dateiliste') && sitzung().textContent.includes('Permissions')")));
  foto(t, "e2e-ssh-dateien-en");
  ASSERT_TRUE(schritt(t, "knopf('⌨ Terminal', sitzung()).click(); knopf('🌐 Tunnel', sitzung()).click();" +
                         warten_auf("dialog() && feld(dialog(), 'Port on the server')")));
  foto(t, "e2e-ssh-tunnel-en");
  ASSERT_TRUE(schritt(t, "knopf('Done', dialog()).click();" + warten_auf("!dialog()") + "knopf('🤖 AI assistant').click();" +
                         warten_auf("q('.ssh-assistent') && q('.ssh-assistent textarea')") +
                         "schreibfeld(q('.ssh-assistent textarea'), 'How much space is free?');"
                         "q('.ssh-assistent textarea').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));" +
                         warten_auf("knopfMit('⌨ Insert', q('.ssh-assistent')) || knopfMit('⌨ Paste', q('.ssh-assistent'))")));
  foto(t, "e2e-ssh-assistent-en");
  ASSERT_TRUE(schritt(t, "knopf('🤖 AI assistant').click();" + warten_auf("!q('.ssh-assistent')") + "knopf('📝 Notes').click();" +
                         warten_auf("dialog() && dialog().querySelector('textarea') && dialog().querySelector('textarea').value.includes('web01')")));
  foto(t, "e2e-ssh-notizen-en");
  ASSERT_TRUE(schritt(t, "[...dialog().querySelectorAll('button')].find((k) => /^(Close|Schliessen)$/.test(k.textContent.trim())).click();" +
                         warten_auf("!dialog()") + "q('.ssh-reiter button[role=tab]').click();" +
                         warten_auf("q('.ct-karte') && q('.ct-karte').textContent.includes('My container')")));
  foto(t, "e2e-ssh-container-en");
}

}  // namespace
