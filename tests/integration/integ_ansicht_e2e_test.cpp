// The integrations section of the real program, driven like a user: signed in
// against the fake service, the vault unlocked in the section, an own
// Nextcloud instance on the test site connected, its credentials saved and
// filled from the vault, the session saved on close; and the chat section,
// whose account made there signs the chat window in. The test site and the
// chat client's stand-in serve *.localhost over HTTPS with test CAs that only
// the program's private mount namespace trusts; a stand-in `xdg-open` first
// in PATH records what would reach the system's opener. Photographs of the
// sections in German and English.
#include <sys/stat.h>

#include "dienst_hilfen.hpp"
#include "fake_chat_seite.hpp"
#include "fake_integ_seite.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"

namespace {

using namespace kve2e;

constexpr const char* KONTO = "Konto Passwort 1";
constexpr const char* TRESOR = "Integ Ansicht Master 1";
// Quotes of both kinds, a backslash, a space and a non-ASCII letter.
const std::string ZUGANG = "a\"b'c\\d zwei ö";

const std::string ANSICHT_HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const text = () => document.body.innerText;"
    "const kopf = (teil) => [...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes(teil));"
    "const kachel = (id) => q('button.integ-kachel[data-id=\"' + id + '\"]');"
    "const status = (id) => kachel(id) && kachel(id).querySelector('.integ-status') ? kachel(id).querySelector('.integ-status').textContent : '';"
    "const gruppe = (id) => kachel(id) && kachel(id).closest('.integ-gruppe').dataset.gruppe;"
    "const feld = (anfang) => [...document.querySelectorAll('.integ-rechts label')].find((l) => l.textContent.startsWith(anfang))"
    "  ?.querySelector('input');";

// Page script: English picked in the settings, reached from the archive.
const std::string ENGLISCH =
    "kopf('Archiv').click();" + warten_auf("q('.werkzeuge button[title=\"Einstellungen\"]')") +
    "q('.werkzeuge button[title=\"Einstellungen\"]').click();" +
    warten_auf("q('.dialog') && q('.dialog').querySelectorAll('input[name=sprache]').length === 2") +
    "q('.dialog').querySelectorAll('input[name=sprache]')[1].click(); knopf('Speichern', q('.dialog')).click();" +
    warten_auf("document.documentElement.lang === 'en' && !q('.dialog')");

class IntegAnsicht : public Fenster {
 protected:
  void SetUp() override {
    Fenster::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_FAIL() << "this test mounts a CA bundle in a private namespace and must run as root";
    for (const auto& [programm, paket] : {std::pair{"unshare", "util-linux"}, std::pair{"mount", "mount"}, std::pair{"xdotool", "xdotool"}})
      if (!platform::programm_suchen(programm)) GTEST_FAIL() << fehlt_hinweis(programm, paket);
    seite_ = std::make_unique<kvfake::IntegSeite>(daten_.pfad() / "seite");
    chat_ = std::make_unique<kvfake::ChatSeite>(daten_.pfad() / "chat");
    // The one bundle the namespace shows as the system's: both test CAs.
    const fs::path bundle = daten_.pfad() / "ca-bundle.pem";
    {
      std::ofstream aus(bundle);
      for (const fs::path& ca : {seite_->zertifikate().ca, chat_->zertifikate().ca}) aus << std::ifstream(ca).rdbuf() << "\n";
    }
    dienst_ = std::make_unique<kvfake::FakeDienst>(daten_.pfad() / "dienst");
    dienst_->nutzer_anlegen("mia", {KONTO});
    kvfake::Stoerung recht;
    recht.koerper = R"({"erlaubt":true})";
    recht.anzahl = -1;
    dienst_->stoerung("/api/v2/user/konto/integrationen", recht);
    sitzung_ = std::make_unique<kvtest::PrivateSitzung>(daten_.pfad() / "sitzung", true);

    const fs::path bin = daten_.pfad() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << (daten_.pfad() / "opener.txt").string() << "\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    auto umgebung = kvtest::fenster_umgebung(*dienst_, *sitzung_);
    umgebung.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
    umgebung.push_back("KORVANE_CHAT_BASIS=" + chat_->basis());
    umgebung.insert(umgebung.end(), zusatz_.begin(), zusatz_.end());
    t_ = std::make_unique<Treiber>(
        daten_.pfad(), std::vector<std::string>{"--automation"}, umgebung,
        std::vector<std::string>{"unshare", "-m", "--propagation", "private", "sh", "-c",
                                 "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift 1 && exec \"$@\"", "sh",
                                 bundle.string()});
    ASSERT_TRUE(t_->offen()) << t_->fehler();
    ASSERT_TRUE(t_->skript_zeitlimit(300s));
  }

  // One step of the user in the main page; false (with the page's answer) when it failed.
  bool schritt(const std::string& koerper) {
    auto r = t_->skript(seite(ANSICHT_HILFEN + koerper + "\nreturn true;"));
    if (wert(r) == true) return true;
    ADD_FAILURE() << r.dump();
    return false;
  }

  // The site's requests for host, method and path, from index `ab` on, once
  // there is one, waited for up to a minute.
  std::vector<kvfake::IntegSeite::Anfrage> angefragt(const std::string& host, const std::string& methode,
                                                     const std::string& pfad, std::size_t ab = 0) {
    std::vector<kvfake::IntegSeite::Anfrage> aus;
    for (auto ende = std::chrono::steady_clock::now() + 60s; aus.empty() && std::chrono::steady_clock::now() < ende;) {
      const auto alle = seite_->anfragen();
      for (std::size_t i = ab; i < alle.size(); ++i)
        if (alle[i].host == host && alle[i].methode == methode && alle[i].pfad == pfad) aus.push_back(alle[i]);
      if (aus.empty()) std::this_thread::sleep_for(100ms);
    }
    return aus;
  }

  // True once a visible window's title contains `titel` (or, with `offen`
  // false, once none does), waited for up to a minute.
  static bool fenster_sichtbar(const std::string& titel, bool offen = true) {
    for (auto ende = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < ende;
         std::this_thread::sleep_for(100ms))
      if (xdotool({"search", "--onlyvisible", "--name", titel}).empty() != offen) return true;
    return false;
  }

  // More of the program's environment, set before SetUp.
  std::vector<std::string> zusatz_;
  std::unique_ptr<kvfake::IntegSeite> seite_;
  std::unique_ptr<kvfake::ChatSeite> chat_;
  std::unique_ptr<kvfake::FakeDienst> dienst_;
  std::unique_ptr<kvtest::PrivateSitzung> sitzung_;
  std::unique_ptr<Treiber> t_;
};

TEST_F(IntegAnsicht, AnOwnNextcloudIsConnectedSignedInFromTheVaultAndShownConnectedAfterItsSessionIsSaved) {
  const std::string nc = seite_->basis("nc.localhost");
  const std::string ort = (daten_.pfad() / "tresor.kdbx").string();

  // Signed in; a vault exists and is locked when the section opens.
  ASSERT_TRUE(schritt(deutsch_anmelden("mia", KONTO) + warten_auf("kopf('Integrationen')") +
                      "await b.invoke('tresor_ort', {pfad: " + json(ort).dump() + "});"
                      "await b.invoke('tresor_create', {master: " + json(TRESOR).dump() + ", keyfile: null});"
                      "await b.invoke('tresor_lock', {});"
                      "kopf('Integrationen').click();" +
                      warten_auf("text().includes('🔐 Passwort-Tresor gesperrt') && q('.integ-entsperren input[type=password]')")));
  foto(*t_, "e2e-integ-gesperrt-de");

  // Unlocked in the section: the tiles; Nextcloud with the instance's address.
  ASSERT_TRUE(schritt("setzen(q('.integ-entsperren input[type=password]'), " + json(TRESOR).dump() + ");" +
                      warten_auf("knopf('Entsperren')") + "knopf('Entsperren').click();" + warten_auf("kachel('nextcloud')") +
                      "if (status('nextcloud') !== '') throw new Error('new service with a status: ' + status('nextcloud'));"
                      "kachel('nextcloud').click();" + warten_auf("feld('Adresse deiner Instanz')") +
                      "setzen(feld('Adresse deiner Instanz'), " + json(nc).dump() + ");" +
                      warten_auf("feld('Adresse deiner Instanz').value === " + json(nc).dump() + " && knopf('Verbinden')") +
                      "knopf('Verbinden').click();" +
                      warten_auf("text().includes('Melde dich im neuen Fenster an. Beim Schliessen wird die Sitzung im Tresor gesichert.')")));

  // The window opens on the instance's sign-in page.
  EXPECT_FALSE(angefragt("nc.localhost", "GET", "/login").empty()) << "the window never asked for the sign-in page";
  const std::string titel = "Nextcloud \u2013 " + nc;
  ASSERT_TRUE(fenster_sichtbar(titel)) << "no window titled " << titel;

  // Credentials saved in the section, then filled into the window's form.
  ASSERT_TRUE(schritt(warten_auf("knopf('Sitzung sichern & schliessen') && status('nextcloud') === 'Login nötig'") +
                      "if (gruppe('nextcloud') !== 'Meine Dienste') throw new Error('group ' + gruppe('nextcloud'));"
                      "setzen(feld('Benutzername'), 'mia'); setzen(feld('Passwort'), " + json(ZUGANG).dump() + ");" +
                      warten_auf("knopf('Zugangsdaten speichern')") + "knopf('Zugangsdaten speichern').click();" +
                      warten_auf("text().includes('Zugangsdaten gespeichert.') && knopf('Anmelden aus Wallet')")));
  // A one-time key saved in the section; its code goes into the form's code field.
  ASSERT_TRUE(schritt("setzen(feld('2FA-Schlüssel (TOTP)'), 'JBSWY3DPEHPK3PXP');" + warten_auf("knopf('2FA-Schlüssel speichern')") +
                      "knopf('2FA-Schlüssel speichern').click();" +
                      warten_auf("text().includes('2FA-Schlüssel gespeichert.') && knopf('2FA-Schlüssel entfernen')") +
                      "knopf('2FA-Code einfügen').click();" +
                      warten_auf("/2FA-Code \\d{6} eingefügt \\(noch \\d+ s gültig\\)/.test(text())") +
                      "window.__kvCode = text().match(/2FA-Code (\\d{6}) eingefügt/)[1];"));
  foto(*t_, "e2e-integ-fenster-offen-de");
  ASSERT_TRUE(schritt("knopf('Anmelden aus Wallet').click();"));
  const auto post = angefragt("nc.localhost", "POST", "/login");
  ASSERT_FALSE(post.empty()) << "the wallet posted no sign-in";
  auto feld = [&](const std::string& name) {
    auto it = post.front().form.find(name);
    return it == post.front().form.end() ? std::string("<missing>") : it->second;
  };
  EXPECT_EQ(feld("user"), "mia");
  EXPECT_EQ(feld("password"), ZUGANG);
  EXPECT_EQ(json(feld("otp")), wert(t_->skript(seite("return window.__kvCode;"))));
  for (auto ende = std::chrono::steady_clock::now() + 60s; seite_->berichte().empty() && std::chrono::steady_clock::now() < ende;)
    std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(seite_->berichte().empty()) << "the dashboard never loaded";

  // Saved and closed from the section: the tile says "verbunden".
  ASSERT_TRUE(schritt("knopf('Sitzung sichern & schliessen').click();" +
                      warten_auf("text().includes('Sitzung gesichert, Fenster geschlossen.') && status('nextcloud') === 'verbunden'"
                                 " && knopf('Öffnen') && !knopf('Anmelden aus Wallet')")));
  EXPECT_TRUE(fenster_sichtbar("Nextcloud", false)) << "the window stayed open";
  foto(*t_, "e2e-integ-verbunden-de");

  // "Im Browser öffnen" hands the instance's start page to the system's opener.
  ASSERT_TRUE(schritt("knopf('Im Browser öffnen').click();"));
  std::string geoeffnet;
  for (auto ende = std::chrono::steady_clock::now() + 30s; geoeffnet.empty() && std::chrono::steady_clock::now() < ende;
       std::this_thread::sleep_for(100ms))
    std::getline(std::ifstream(daten_.pfad() / "opener.txt"), geoeffnet);
  EXPECT_EQ(geoeffnet, nc + "/apps/dashboard/");

  // "Öffnen" brings the saved session back: the window starts on the dashboard.
  const std::size_t vorher = seite_->anfragen().size();
  ASSERT_TRUE(schritt("knopf('Öffnen').click();" + warten_auf("knopf('Neu laden') && knopf('Sitzung sichern & schliessen')")));
  EXPECT_FALSE(angefragt("nc.localhost", "GET", "/apps/dashboard/", vorher).empty()) << "the saved session did not come back";
  EXPECT_TRUE(angefragt("nc.localhost", "GET", "/login", vorher).empty());

  // Locked as the idle lock does it, with the window open: the window closes
  // and the section asks for the vault; unlocked again, it shows the service
  // connected and no error of the lock.
  ASSERT_TRUE(schritt("await b.invoke('tresor_lock', {}); window.dispatchEvent(new Event('korvane:tresor-gesperrt'));" +
                      warten_auf("q('.integ-entsperren input[type=password]')")));
  EXPECT_TRUE(fenster_sichtbar("Nextcloud", false)) << "the window stayed open after the lock";
  ASSERT_TRUE(schritt("await new Promise((r) => setTimeout(r, 1500));"
                      "setzen(q('.integ-entsperren input[type=password]'), " + json(TRESOR).dump() + ");" +
                      warten_auf("knopf('Entsperren')") + "knopf('Entsperren').click();" +
                      warten_auf("kachel('nextcloud') && status('nextcloud') === 'verbunden'") +
                      "await new Promise((r) => setTimeout(r, 500));"
                      "if (q('.integ [role=alert]')) throw new Error('error shown after unlocking: ' + q('.integ [role=alert]').textContent);"
                      "kachel('nextcloud').click();" + warten_auf("knopf('Öffnen')")));

  // The same section in English, the language picked in the settings.
  ASSERT_TRUE(schritt(
      ENGLISCH + warten_auf("kopf('Integrations')") + "kopf('Integrations').click();" + warten_auf("kachel('nextcloud')") + "kachel('nextcloud').click();" +
      warten_auf("status('nextcloud') === 'connected' && knopf('Open') && knopf('Disconnect') && gruppe('nextcloud') === 'Meine Dienste'")));
  foto(*t_, "e2e-integ-verbunden-en");
}

// The chat section: an account made there with a chat password of its own;
// "💬 Chat öffnen" opens the chat window, signed in with a login token.
TEST_F(IntegAnsicht, AChatAccountMadeInTheChatSectionSignsTheChatWindowIn) {
  const std::string chat_passwort = "Chat Kennwort 7";
  ASSERT_TRUE(schritt(deutsch_anmelden("mia", KONTO) + warten_auf("kopf('Chat')") + "kopf('Chat').click();" +
                      warten_auf("q('#chat-pw') && q('#chat-pw-wdh')") +
                      "if (knopf('💬 Chat öffnen')) throw new Error('a chat to open before the account');"));
  foto(*t_, "e2e-chat-anlegen-de");
  ASSERT_TRUE(schritt("setzen(q('#chat-pw'), " + json(chat_passwort).dump() + "); setzen(q('#chat-pw-wdh'), " +
                      json(chat_passwort).dump() + ");" + warten_auf("knopf('Chat-Konto anlegen')") +
                      "knopf('Chat-Konto anlegen').click();" + warten_auf("knopf('💬 Chat öffnen') && text().includes('Dein Chat-Name: ')") +
                      "knopf('💬 Chat öffnen').click();" + warten_auf("text().includes('Der Chat ist in seinem eigenen Fenster offen.')")));
  EXPECT_EQ(dienst_->chat().passwoerter("mia"), std::vector<std::string>{chat_passwort});

  // The client's page gets the token the service handed out, and no bridge.
  json angemeldet;
  for (auto ende = std::chrono::steady_clock::now() + 60s; angemeldet.is_null() && std::chrono::steady_clock::now() < ende;
       std::this_thread::sleep_for(100ms))
    for (const auto& b : chat_->berichte()) {
      const json j = json::parse(b, nullptr, false);
      if (j.is_object() && j["loginToken"].is_string()) angemeldet = j;
    }
  const auto tokens = dienst_->chat().login_tokens("mia");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(angemeldet["loginToken"], tokens[0]) << angemeldet.dump();
  EXPECT_EQ(angemeldet["bruecke"], false) << angemeldet.dump();
  EXPECT_TRUE(fenster_sichtbar("Korvane Chat")) << "no chat window";
  foto(*t_, "e2e-chat-konto-de");

  ASSERT_TRUE(schritt(ENGLISCH + warten_auf("kopf('Chat')") + "kopf('Chat').click();" +
                      warten_auf("knopf('💬 Open chat') && text().includes('Your chat name: ')")));
  foto(*t_, "e2e-chat-konto-en");
}

// The partner's OpenID provider (oidc-provider, tests/integration/oidc_anbieter.mjs)
// on idp.localhost with a CA of its own, which the program trusts as the mail
// CA. The opener stand-in only records, so a browser sign-in waits until it
// is cancelled.
class IntegAnsichtPartner : public IntegAnsicht {
 protected:
  void SetUp() override {
    if (!platform::programm_suchen("node")) GTEST_FAIL() << fehlt_hinweis("node", "nodejs");
    if (!fs::exists(fs::path(KV_SOURCE_DIR) / "ui/node_modules/oidc-provider"))
      GTEST_FAIL() << "oidc-provider is missing: run npm ci in ui/ (the build does)";
    const auto m = kv::integrationen::manifest_finden("tolvarin");
    ASSERT_TRUE(m);
    const auto zert = kvfake::test_ca_erzeugen(daten_.pfad() / "idp", "Korvane Test CA", {"idp.localhost"});
    const int port = freier_port();
    anbieter_basis_ = "https://idp.localhost:" + std::to_string(port);
    const fs::path protokoll = daten_.pfad() / "anbieter.log";
    anbieter_ = std::make_unique<Kind>(std::vector<std::string>{
        "node", std::string(KV_SOURCE_DIR) + "/tests/integration/oidc_anbieter.mjs", std::string(KV_SOURCE_DIR) + "/ui",
        zert.zertifikat.string(), zert.schluessel.string(), std::to_string(port),
        std::get<kv::integrationen::OauthKonfig>((*m)->auth).client_id, "http://127.0.0.1:48417/cb", protokoll.string()});
    bool bereit = false;
    for (int i = 0; i < 600 && !bereit; ++i, std::this_thread::sleep_for(50ms)) {
      std::ifstream in(protokoll);
      bereit = std::string(std::istreambuf_iterator<char>(in), {}).find("{\"bereit\":true}") != std::string::npos;
    }
    ASSERT_TRUE(bereit) << "the OpenID provider did not start";
    zusatz_ = {"KORVANE_TOLVARIN_BASIS=" + anbieter_basis_, "KORVANE_MAIL_CA=" + zert.ca.string()};
    IntegAnsicht::SetUp();
  }

  std::string anbieter_basis_;
  std::unique_ptr<Kind> anbieter_;
};

// Connecting the partner shows the wait text with "Abbrechen" while the
// browser has the provider's sign-in; cancelling ends the wait with its text.
TEST_F(IntegAnsichtPartner, ThePartnersBrowserSignInShowsItsWaitTextUntilItIsCancelled) {
  const std::string ort = (daten_.pfad() / "tresor.kdbx").string();
  const std::string warten_de =
      "Warte auf die Anmeldung bei Tolvarin im Browser … Nach dem Login muss der Browser die Seite „Anmeldung abgeschlossen“ zeigen.";
  auto verbinden = [&](const std::string& knopf_text, const std::string& warte_text, const std::string& abbrechen) {
    return warten_auf("kachel('tolvarin')") + "kachel('tolvarin').click();" + warten_auf("knopf(" + json(knopf_text).dump() + ")") +
           "knopf(" + json(knopf_text).dump() + ").click();" +
           warten_auf("text().includes(" + json(warte_text).dump() + ") && knopf(" + json(abbrechen).dump() + ")");
  };
  // The authorization addresses the opener was given.
  auto geoeffnet = [&] {
    std::vector<std::string> zeilen;
    std::ifstream in(daten_.pfad() / "opener.txt");
    for (std::string z; std::getline(in, z);) zeilen.push_back(z);
    return zeilen;
  };
  ASSERT_TRUE(schritt(deutsch_anmelden("mia", KONTO) + warten_auf("kopf('Integrationen')") +
                      "await b.invoke('tresor_ort', {pfad: " + json(ort).dump() + "});"
                      "await b.invoke('tresor_create', {master: " + json(TRESOR).dump() + ", keyfile: null});"
                      "kopf('Integrationen').click();" + verbinden("Verbinden", warten_de, "Abbrechen")));
  for (int i = 0; i < 300 && geoeffnet().empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(geoeffnet().size(), 1u);
  EXPECT_TRUE(geoeffnet()[0].starts_with(anbieter_basis_ + "/auth?client_id=")) << geoeffnet()[0];
  foto(*t_, "e2e-integ-partner-warten-de");
  ASSERT_TRUE(schritt("knopf('Abbrechen').click();" +
                      warten_auf("text().includes('Anmeldung abgebrochen.') && !text().includes('Warte auf die Anmeldung') && knopf('Verbinden')")));
  foto(*t_, "e2e-integ-partner-abgebrochen-de");

  // In English; a second sign-in after the cancel gets the fixed port at once.
  ASSERT_TRUE(schritt(ENGLISCH + warten_auf("kopf('Integrations')") + "kopf('Integrations').click();" +
                      verbinden("Connect", "Waiting for the sign-in at Tolvarin in the browser …", "Cancel")));
  for (int i = 0; i < 300 && geoeffnet().size() < 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(geoeffnet().size(), 2u);
  foto(*t_, "e2e-integ-partner-warten-en");
  ASSERT_TRUE(schritt("knopf('Cancel').click();" + warten_auf("text().includes('Sign-in aborted.') && knopf('Connect')")));
}

}  // namespace
