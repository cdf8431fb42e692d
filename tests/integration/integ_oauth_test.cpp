// The OAuth sign-in of an integration through the command's core, against
// the OAuth stand-in (https://idp.localhost:<port>, a test CA): the test
// plays the browser, following the address the program opened through the
// stand-in's redirect to the program's loopback listener. The stored record
// is read back with keepassxc-cli.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fake_dienst.hpp"
#include "fake_oauth.hpp"
#include "integ_hilfen.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/oauth_anmelden.hpp"
#include "integrationen/rueckruf.hpp"
#include "integrationen/texte.hpp"
#include "integrationen/trennen.hpp"
#include "integrationen/verbinden.hpp"
#include "integrationen/zustand.hpp"
#include "util/url.hpp"

namespace kvtest::integ_oauth {
namespace {

using namespace kvtest::integ_h;
namespace texte = kv::integrationen::texte;
using Json = nlohmann::json;

// Sends the bytes to 127.0.0.1:port and reads the whole answer ("" when no connection).
std::string roh_senden(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket() leaves fd at -1, so the check on fd comes before connect and close is
  // skipped for it. Either failure gives "", which a caller records like a page.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // The loop ends when the peer closes the connection or recv fails. No read timeout is set and
  // the requests carry no Connection header, so the listener has to close after its answer or this
  // call goes on waiting.
  std::string antwort;
  char puffer[4096];
  for (ssize_t n; (n = ::recv(fd, puffer, sizeof puffer, 0)) > 0;) antwort.append(puffer, static_cast<std::size_t>(n));
  ::close(fd);
  return antwort;
}

// The decoded query parameters of an address.
std::map<std::string, std::string> parameter(const std::string& adresse) {
  std::map<std::string, std::string> out;
  // An address without a question mark gives an empty map. A name that occurs twice keeps its last
  // value, because each pair is assigned over the one before.
  const auto q = adresse.find('?');
  if (q == std::string::npos) return out;
  kv::url::formular_paare(std::string_view(adresse).substr(q + 1),
                          [&](std::string_view n, std::string_view w) { out[std::string(n)] = std::string(w); });
  return out;
}

int port_von(const std::string& redirect) {
  const auto p = redirect.rfind(':');
  return std::stoi(redirect.substr(p + 1));
}

// The system browser: every opened address is recorded; by default it is
// followed through the stand-in's redirect to the listener, whose page is
// recorded.
struct Browser {
  kvfake::FakeOAuth& oauth;
  std::filesystem::path ca;
  // Guards geoeffnet and seiten, which the program's thread, the browser threads and the test all
  // touch. Both lists only grow, so a test can wait for a count.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> geoeffnet;
  std::vector<std::string> seiten;
  // Set before a sign-in starts. With false the address is recorded but the redirect is not
  // followed, so the sign-in stays waiting until the test cancels it, lets it time out or calls
  // weiter itself.
  bool folgen = true;
  // Sent to the listener before the redirect is followed.
  std::vector<std::string> vorher;
  std::vector<std::thread> threads;

  ~Browser() {
    for (auto& t : threads) t.join();
  }

  // Runs inside the program's call that opens the address, so it must return at once: the sign-in
  // still has to get to the point where it waits for the redirect. The requests to the listener
  // therefore go out on a thread of their own.
  void oeffnen(const std::string& adresse) {
    std::lock_guard lock(m);
    geoeffnet.push_back(adresse);
    cv.notify_all();
    // folgen and vorher are copied into the thread while the lock is held. A test may change them
    // for the next sign-in, as the cancel test does with vorher.clear(), without disturbing a
    // thread already under way.
    threads.emplace_back([this, adresse, folgen = folgen, vorher = vorher] {
      const auto p = parameter(adresse);
      const int port = port_von(p.at("redirect_uri").substr(0, p.at("redirect_uri").rfind('/')));
      // These requests go out one after the other, each waiting for its whole answer. Their pages
      // therefore stand in seiten in the order of vorher, ahead of the page of the redirect.
      for (const auto& v : vorher) seite(roh_senden(port, v));
      if (folgen) weiter(adresse, port);
    });
  }
  void seite(std::string s) {
    std::lock_guard lock(m);
    seiten.push_back(std::move(s));
    cv.notify_all();
  }
  void weiter(const std::string& adresse, int port) {
    httplib::SSLClient c("127.0.0.1", oauth.port());
    c.set_ca_cert_path(ca.c_str());
    c.enable_server_certificate_verification(true);
    const std::string basis = "https://idp.localhost:" + std::to_string(oauth.port());
    // Cutting off the base leaves the path with its query, such as
    // "/o/oauth2/v2/auth?client_id=...", which is what the client expects for a host it already
    // knows.
    auto r = c.Get(adresse.substr(basis.size()).c_str());
    // A failure is recorded as a page too, so a test waiting for a page goes on and shows this
    // text instead of running into the time limit.
    if (!r || r->status != 302) return seite("authorize failed");
    // httplib hands the Location header over percent-decoded; a browser sends a blank as %20.
    std::string ziel;
    for (char c : r->get_header_value("Location")) ziel += c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string vorn = "http://127.0.0.1:" + std::to_string(port);
    seite(roh_senden(port, "GET " + ziel.substr(vorn.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  template <class P>
  bool warten(P bedingung) {
    // The condition runs with m held, so it may read geoeffnet and seiten directly but must not
    // call oeffnen or seite, which lock m themselves. The result is false if it still does not
    // hold after 20 seconds.
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), bedingung);
  }
};

struct OauthUmfeld : IntegUmfeld {
  kvfake::Zertifikate zert = kvfake::test_ca_erzeugen(ordner.pfad() / "ca", "Korvane Test CA", {"idp.localhost"});
  kvfake::FakeOAuth oauth{zert};
  Browser browser{oauth, zert.ca};
  std::string basis = "https://idp.localhost:" + std::to_string(oauth.port());

  OauthUmfeld() {
    ::setenv("KORVANE_MAIL_CA", zert.ca.c_str(), 1);
    // A sign-in that is never cancelled fails the test in a minute instead of waiting 300 seconds.
    ::setenv("KORVANE_OAUTH_FRIST", "60", 1);
    ::unsetenv("KORVANE_OAUTH_HTTP_FRIST");
    // From here on each address the program opens lands in the browser above. Tests that need
    // other time limits set the variables after this constructor, which would otherwise overwrite
    // them.
    a.app.url_beobachter([this](const std::string& adresse) { browser.oeffnen(adresse); });
  }
  ~OauthUmfeld() {
    // The observer holds a pointer to this object, so it is taken out before the members it uses
    // are destroyed.
    a.app.url_beobachter({});
    ::unsetenv("KORVANE_MAIL_CA");
    ::unsetenv("KORVANE_OAUTH_FRIST");
    ::unsetenv("KORVANE_OAUTH_HTTP_FRIST");
  }

  // With the default redirect the program puts a port of its own choosing in place of {port}. A
  // test that needs the same port for two sign-ins passes a redirect with the number written in.
  integ::Manifest manifest(std::string redirect = "http://127.0.0.1:{port}/cb") {
    integ::Manifest m;
    m.id = "probe-oauth";
    m.name = "Probe OAuth";
    m.origins = {basis};
    integ::OauthKonfig o;
    o.authorize = basis + "/o/oauth2/v2/auth";
    o.token = basis + "/token";
    o.revoke = basis + "/revoke";
    // The blank in the id makes the two encodings tell apart: it appears as "kv%20probe" in the
    // address and as "kv+probe" in the form bodies.
    o.client_id = "kv probe";
    o.scopes = {"openid", "email"};
    o.redirect = std::move(redirect);
    m.auth = o;
    m.webview.start_url = basis + "/";
    return m;
  }

  // Blocks until the sign-in has ended, whether by success, error, cancel or time limit. Tests
  // that have to act while it waits use verbinden_im_hintergrund.
  kv::app::BefehlErgebnis verbinden(const integ::Manifest& m) {
    Kontext k(*this, "integ_verbinden");
    return integ::integ_verbinden_mit(k.k, m, std::nullopt);
  }
  std::future<kv::app::BefehlErgebnis> verbinden_im_hintergrund(const integ::Manifest& m) {
    // The manifest is copied into the task, so the caller's may change or go away. The async
    // policy starts the sign-in at once, and the destructor of the returned future blocks until it
    // has ended, so an early return from a test still waits for it.
    return std::async(std::launch::async, [this, m] { return verbinden(m); });
  }
  bool wartet() {
    auto& z = *a.state->integ;
    // The handle belongs to the program and is changed by the thread of the sign-in, so it is read
    // under the program's own mutex.
    std::lock_guard lock(z.oauth_mutex);
    return z.oauth_wartet.has_value();
  }
  // Until a sign-in has registered its cancel handle (after n addresses opened).
  bool bis_registriert(std::size_t n) {
    // n counts the addresses opened since the fixture was built, so a second sign-in asks for 2.
    // The opened address alone is not enough: a cancel sent before the handle is registered would
    // find nothing to end.
    if (!browser.warten([&] { return browser.geoeffnet.size() >= n; })) return false;
    // No condition variable reports the registration, so it is polled: 2000 rounds of 5 ms make at
    // least ten seconds before giving up.
    for (int i = 0; i < 2000; ++i) {
      if (wartet()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Reads the record back from the file through keepassxc-cli rather than from the program's
  // memory. An entry in another group, such as the trash, does not count, so an empty result also
  // shows that a disconnect has moved it.
  std::optional<kv::integrationen::OauthGeheimnis> gespeichert() {
    const auto kx = keepassxc();
    for (const auto& [id, e] : kx.eintraege)
      if (e.wert("Integ-Id") == "probe-oauth" && e.gruppe == "Integrationen") {
        // A record that cannot be parsed fails the test here, and the search then goes on instead
        // of reading an empty result.
        auto g = kv::integrationen::oauth_geheimnis_lesen(e.wert("Integ-Geheimnis"));
        EXPECT_TRUE(g) << g.error();
        if (g) return *g;
      }
    return std::nullopt;
  }
};

TEST(IntegOauth, SignInOpensTheAddressStoresTheTokensKeepsTheSessionAndSendsTheEvent) {
  OauthUmfeld u;
  const auto m = u.manifest();
  // A stored session of an earlier sign-in goes over into the new record.
  u.schreiben({.id = m.id, .treiber = "oauth2", .titel = m.name,
               .geheimnis = kdbx::SecretString(
                   R"({"refresh":"alt","access":"alt","expires_at":5,"login_noetig":true,)"
                   R"("cookies":[{"name":"sid","value":"v1"}],"speicher":[{"origin":")" + u.basis + R"(","local":{"k":"w"}}]})")});
  u.oauth.anmeldung({.refresh_token = "rt-probe"});
  // Taken before and after the sign-in, the two times enclose the moment of storing. The checks on
  // Integ-Zuletzt and expires_at then hold however long the run takes.
  const auto vorher = kv::integrationen::unix_zeit_jetzt();
  auto r = u.verbinden(m);
  ASSERT_TRUE(r) << fehlertext_von(r);
  const auto nachher = kv::integrationen::unix_zeit_jetzt();

  ASSERT_EQ(u.browser.geoeffnet.size(), 1u);
  const std::string& adresse = u.browser.geoeffnet[0];
  const auto p = parameter(adresse);
  const int port = port_von(p.at("redirect_uri").substr(0, p.at("redirect_uri").rfind('/')));
  const std::string redirect = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcb";
  ASSERT_EQ(p.at("state").size(), 22u);
  ASSERT_EQ(p.at("nonce").size(), 22u);
  // An S256 challenge is a SHA-256 hash in base64url without padding: 256 bits at 6 bits a
  // character need 43 characters.
  ASSERT_EQ(p.at("code_challenge").size(), 43u);
  // The random values are taken from the address itself. The comparison thus pins the order of the
  // parameters, their names and their encoding, while the lengths are checked above.
  EXPECT_EQ(adresse, u.basis + "/o/oauth2/v2/auth?client_id=kv%20probe&response_type=code&redirect_uri=" + redirect +
                         "&scope=openid%20email&code_challenge=" + p.at("code_challenge") +
                         "&code_challenge_method=S256&state=" + p.at("state") + "&nonce=" + p.at("nonce"));
  // The sign-in can return before the browser thread has read its page to the end and recorded it,
  // so the test waits for the page first.
  ASSERT_TRUE(u.browser.warten([&] { return u.browser.seiten.size() == 1; }));
  EXPECT_NE(u.browser.seiten[0].find("Anmeldung abgeschlossen. Du kannst dieses Fenster schliessen."), std::string::npos)
      << u.browser.seiten[0];

  // The token request: its fields in order, JSON asked for.
  std::vector<kvfake::GraphAnfrage> token_anfragen;
  for (const auto& a : u.oauth.anfragen())
    if (a.ziel == "/token") token_anfragen.push_back(a);
  ASSERT_EQ(token_anfragen.size(), 1u);
  const auto& t = token_anfragen[0];
  EXPECT_EQ(t.kopf.find("accept")->second, "application/json");
  EXPECT_EQ(t.kopf.find("content-type")->second, "application/x-www-form-urlencoded");
  const auto f = u.oauth.formulare("/token")[0];
  // The raw body is compared because the parsed form is a map and no longer shows the order of the
  // fields. Here a blank is a plus sign, unlike in the address.
  EXPECT_EQ(t.koerper, "client_id=kv+probe&grant_type=authorization_code&code=" + f.at("code") +
                           "&redirect_uri=" + redirect + "&code_verifier=" + f.at("code_verifier"));
  EXPECT_EQ(f.at("code_verifier").size(), 43u);

  // The compact record as keepassxc-cli reads it.
  const auto kx = u.keepassxc();
  std::string text;
  for (const auto& [id, e] : kx.eintraege)
    if (e.wert("Integ-Id") == m.id) {
      text = e.wert("Integ-Geheimnis");
      EXPECT_EQ(e.wert("Integ-Treiber"), "oauth2");
      EXPECT_EQ(e.wert("Title"), "Probe OAuth");
      const auto zuletzt = std::stoull(e.wert("Integ-Zuletzt"));
      EXPECT_TRUE(zuletzt >= vorher && zuletzt <= nachher);
    }
  auto g = kv::integrationen::oauth_geheimnis_lesen(text);
  ASSERT_TRUE(g) << text;
  EXPECT_TRUE(g->expires_at >= vorher + 3599 && g->expires_at <= nachher + 3599) << g->expires_at;
  // The cookie and the local storage of the earlier record survive, with fields it lacked written
  // out as null, false or an empty object. The old tokens and expiry are replaced, and
  // login_noetig goes from true back to false.
  EXPECT_EQ(text, R"({"refresh":"rt-probe","access":")" + *g->access + R"(","expires_at":)" + std::to_string(g->expires_at) +
                      R"(,"login_noetig":false,"cookies":[{"name":"sid","value":"v1","domain":null,"path":null,)"
                      R"("secure":false,"http_only":false,"expires":null,"same_site":null}],"speicher":[{"origin":")" +
                      u.basis + R"(","local":{"k":"w"},"session":{}}]})");
  EXPECT_TRUE(g->access->starts_with("at-"));
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 1);
  EXPECT_FALSE(u.wartet());
}

TEST(IntegOauth, TokenAnswersAndBrowserErrorsTable) {
  OauthUmfeld u;
  ::setenv("KORVANE_OAUTH_HTTP_FRIST", "2", 1);
  const auto m = u.manifest();
  // The bytes of the file before the first case. Comparing them at the end shows that no failed
  // sign-in wrote anything, not even an entry without tokens.
  const std::string datei = u.datei_bytes();
  // Longer than the error text allows: of these 200 characters the first case expects 160 after
  // "invalid_grant ".
  const std::string lang(200, 'x');
  struct Fall {
    const char* name;
    kvfake::OAuthAnmeldung anmeldung;
    std::optional<kvfake::GraphAntwort> token;  // a scripted answer of the token endpoint
    std::string fehler;                         // "" : signed in
  } faelle[] = {
      {"refused with a long description", {},
       kvfake::GraphAntwort{.status = 400, .koerper = R"({"error":"invalid_grant","error_description":")" + lang + "\"}"},
       "Anmeldung abgelehnt: invalid_grant " + std::string(160, 'x')},
      {"200 with error null", {}, kvfake::GraphAntwort{.koerper = R"({"access_token":"a","error":null})"},
       "Anmeldung abgelehnt:"},
      {"200 without JSON", {}, kvfake::GraphAntwort{.koerper = "access_token=a", .typ = "text/plain"},
       "Token-Antwort unlesbar: "},
      {"a redirect is not followed", {},
       kvfake::GraphAntwort{.status = 302, .kopf = {{"Location", u.basis + "/token"}}, .typ = "text/plain"},
       "Token-Antwort unlesbar: "},
      {"no access token", {}, kvfake::GraphAntwort{.koerper = R"({"refresh_token":"r"})"}, "Kein Zugriffstoken erhalten."},
      {"silent after the headers", {}, kvfake::GraphAntwort{.koerper = "{}", .abbruch = kvfake::GraphAbbruch::schweigen},
       "Token-Antwort unlesbar: "},
      {"another nonce in the ID token", {.nonce = "fremd"}, std::nullopt, "Anmeldung abgelehnt (nonce stimmt nicht)."},
      {"the provider refuses in the browser", {.fehler = "access_denied"}, std::nullopt, "Anmeldefehler: access_denied"},
  };
  for (auto& f : faelle) {
    u.oauth.anmeldung(f.anmeldung);
    if (f.token) u.oauth.antworten("/token", *f.token);
    const auto text = fehlertext_von(u.verbinden(m));
    // An expected text ending in a colon and a blank is only a beginning, and some detail has to
    // follow it. "Anmeldung abgelehnt:" has no blank at the end and is therefore compared as a
    // whole.
    if (f.fehler.ends_with(": "))
      EXPECT_TRUE(text.starts_with(f.fehler) && text.size() > f.fehler.size()) << f.name << ": " << text;
    else
      EXPECT_EQ(text, f.fehler) << f.name;
    EXPECT_EQ(text.find("code-"), std::string::npos) << f.name;
    // A failed sign-in has to take back its cancel handle too, or a later cancel would be aimed at
    // one that has ended.
    EXPECT_FALSE(u.wartet()) << f.name;
  }
  EXPECT_EQ(u.datei_bytes(), datei);  // nothing stored
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 0);
  // The browser saw its page in every case, the success page also when the token request then failed.
  ASSERT_EQ(u.browser.seiten.size(), std::size(faelle));
  EXPECT_NE(u.browser.seiten[0].find("Anmeldung abgeschlossen."), std::string::npos);
  // In the last case the refusal comes with the redirect, so the listener knows of it before it
  // writes its page. In the first case the page was already sent when the token endpoint refused.
  EXPECT_NE(u.browser.seiten.back().find("Anmeldung nicht möglich: access_denied"), std::string::npos);
}

TEST(IntegOauth, LifetimeRefreshAndNoncesOfAcceptedAnswers) {
  OauthUmfeld u;
  const auto m = u.manifest();
  struct Fall {
    kvfake::OAuthAnmeldung anmeldung;
    // The seconds expected between the sign-in and expires_at. expires_in is given as raw JSON, so
    // a quoted, negative or fractional number can be sent; each of these counts as 3600.
    std::uint64_t lebensdauer;
    bool refresh;
  } faelle[] = {
      {{.expires_in = "7200"}, 7200, true},
      {{.expires_in = "\"7200\""}, 3600, true},
      {{.expires_in = "-7200"}, 3600, true},
      {{.expires_in = "7200.5"}, 3600, true},
      {{.expires_in = ""}, 3600, true},
      {{.nonce = "", .ohne_refresh = true}, 3599, false},  // an ID token without a nonce passes
  };
  for (auto& f : faelle) {
    u.oauth.anmeldung(f.anmeldung);
    const auto vorher = kv::integrationen::unix_zeit_jetzt();
    auto r = u.verbinden(m);
    ASSERT_TRUE(r) << fehlertext_von(r);
    const auto nachher = kv::integrationen::unix_zeit_jetzt();
    // Each sign-in replaces the record of the one before. The last case therefore also shows that
    // an old refresh token is not kept when the new answer brings none, although cookies and
    // storage are carried over.
    auto g = u.gespeichert();
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->expires_at >= vorher + f.lebensdauer && g->expires_at <= nachher + f.lebensdauer)
        << f.anmeldung.expires_in << ": " << g->expires_at - vorher;
    EXPECT_EQ(g->refresh.has_value(), f.refresh) << f.anmeldung.expires_in;
  }
  EXPECT_EQ(u.ereignisse("integ-geaendert"), static_cast<int>(std::size(faelle)));
  // Scopes without "openid": no nonce is sent, and a foreign one in the ID token does not matter.
  auto ohne = m;
  // "OpenID" is there to show that the scope is compared exactly, upper and lower case included.
  // The foreign nonce set next would be refused if this counted as "openid", as the table test
  // above shows.
  std::get<integ::OauthKonfig>(ohne.auth).scopes = {"email", "OpenID"};
  u.oauth.anmeldung({.nonce = "fremd"});
  auto r = u.verbinden(ohne);
  ASSERT_TRUE(r) << fehlertext_von(r);
  EXPECT_EQ(parameter(u.browser.geoeffnet.back()).count("nonce"), 0u);
}

TEST(IntegOauth, AForeignStateKeepsTheSignInWaitingUntilTheLimit) {
  OauthUmfeld u;
  ::setenv("KORVANE_OAUTH_FRIST", "2", 1);
  u.browser.folgen = false;
  // One request with a wrong state and one with none at all. Both carry a code, yet neither may
  // end the sign-in: each gets the refusing page, and the wait runs on to the two seconds set
  // above.
  u.browser.vorher = {"GET /cb?state=falsch&code=c HTTP/1.1\r\n\r\n", "GET /cb?code=c HTTP/1.1\r\n\r\n"};
  EXPECT_EQ(fehlertext_von(u.verbinden(u.manifest())), std::string(texte::kAnmeldungZeit.de));
  ASSERT_EQ(u.browser.seiten.size(), 2u);
  for (const auto& s : u.browser.seiten)
    EXPECT_NE(s.find("Diese Anfrage gehört zu keiner laufenden Anmeldung."), std::string::npos) << s;
  // The code from a request with a foreign state must not be exchanged, so the token endpoint sees
  // nothing.
  EXPECT_TRUE(u.oauth.formulare("/token").empty());
  EXPECT_FALSE(u.wartet());
}

TEST(IntegOauth, CancelEndsTheWaitAndFreesTheFixedPortAtOnce) {
  OauthUmfeld u;
  const int port = kv::testing::freier_port();
  const auto m = u.manifest("http://127.0.0.1:" + std::to_string(port) + "/cb");
  u.browser.folgen = false;
  // A foreign request first: the listener's side of that connection is left in TIME_WAIT.
  u.browser.vorher = {"GET /favicon.ico HTTP/1.1\r\n\r\n"};
  auto erste = u.verbinden_im_hintergrund(m);
  ASSERT_TRUE(u.bis_registriert(1));
  // The cancel below must come after the listener has answered and closed the foreign connection,
  // since the second half of the test depends on what that leaves behind on the port.
  ASSERT_TRUE(u.browser.warten([&] { return u.browser.seiten.size() == 1; }));
  EXPECT_NE(u.browser.seiten[0].find("<body style='font-family:sans-serif;padding:2em'>Korvane</body>"), std::string::npos);
  // Through the command table, as the page calls it.
  auto antwort = u.a.app.aufrufen("main", "integ_abbrechen").get();
  EXPECT_TRUE(antwort.ok);
  // get() returns only when the sign-in has ended. That it gives the cancel text, not the one for
  // the time limit, shows that the cancel ended it.
  EXPECT_EQ(fehlertext_von(erste.get()), std::string(texte::kAnmeldungAbgebrochen.de));
  EXPECT_FALSE(u.wartet());
  EXPECT_NE(u.browser.geoeffnet[0].find("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcb"),
            std::string::npos);

  // The port is free again at once: a new sign-in gets it and waits.
  u.browser.vorher.clear();
  // On Linux a bind without SO_REUSEADDR is refused while a connection of that port is in
  // TIME_WAIT, so this start depends on how the listener opens its socket.
  auto zweite = u.verbinden_im_hintergrund(m);
  ASSERT_TRUE(u.bis_registriert(2));
  Kontext k(u, "integ_abbrechen");
  EXPECT_TRUE(integ::integ_abbrechen(k.k));
  EXPECT_EQ(fehlertext_von(zweite.get()), std::string(texte::kAnmeldungAbgebrochen.de));
  EXPECT_TRUE(integ::integ_abbrechen(k.k));  // nothing waits: null again
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 0);
}

TEST(IntegOauth, SecondSignInOnTheFixedPortGetsThePortTextAndTheFirstGoesOn) {
  OauthUmfeld u;
  const int port = kv::testing::freier_port();
  const auto m = u.manifest("http://127.0.0.1:" + std::to_string(port) + "/cb");
  u.browser.folgen = false;
  auto erste = u.verbinden_im_hintergrund(m);
  ASSERT_TRUE(u.bis_registriert(1));
  // The second sign-in fails because the port is taken, and it has to fail before it touches the
  // first: no second address is opened and the registered handle stays.
  const std::string text = fehlertext_von(u.verbinden(m));
  EXPECT_TRUE(text.starts_with(std::string(texte::kFesterPortBelegt.de) + " " + std::to_string(port) + ": ")) << text;
  // A blank, a port of five digits and ": " make 8 characters after the fixed text. Anything
  // beyond them is the reason given for the failure.
  EXPECT_GT(text.size(), std::string(texte::kFesterPortBelegt.de).size() + 8);
  EXPECT_EQ(u.browser.geoeffnet.size(), 1u);
  EXPECT_TRUE(u.wartet());
  // The first one still takes its redirect.
  u.browser.weiter(u.browser.geoeffnet[0], port);
  auto r = erste.get();
  EXPECT_TRUE(r) << fehlertext_von(r);
  EXPECT_TRUE(u.gespeichert());
}

TEST(IntegOauth, SecondSignInOnAFreePortEndsTheFirstAndWaitsItself) {
  OauthUmfeld u;
  const auto m = u.manifest();
  u.browser.folgen = false;
  auto erste = u.verbinden_im_hintergrund(m);
  ASSERT_TRUE(u.bis_registriert(1));
  auto zweite = u.verbinden_im_hintergrund(m);
  // With {port} both sign-ins can listen at the same time, so the second gets far enough to end
  // the first. The first returns the cancel text without anyone having called integ_abbrechen.
  EXPECT_EQ(fehlertext_von(erste.get()), std::string(texte::kAnmeldungAbgebrochen.de));
  ASSERT_TRUE(u.bis_registriert(2));
  // The port has to come from the second address, because each sign-in listens on its own and the
  // first listener's sign-in is over.
  const auto p = parameter(u.browser.geoeffnet[1]);
  u.browser.weiter(u.browser.geoeffnet[1], port_von(p.at("redirect_uri").substr(0, p.at("redirect_uri").rfind('/'))));
  auto r = zweite.get();
  EXPECT_TRUE(r) << fehlertext_von(r);
  EXPECT_EQ(u.ereignisse("integ-geaendert"), 1);
}

// Disconnecting: the refresh token is revoked first, then the access token,
// and whatever the revocation endpoint does, the entry moves to the trash.
TEST(IntegOauthTrennen, RevokesRefreshThenAccessAndTheProviderForgetsThem) {
  OauthUmfeld u;
  const auto m = u.manifest();
  u.oauth.anmeldung({.refresh_token = "rt-weg"});
  ASSERT_TRUE(u.verbinden(m));
  const auto g = u.gespeichert();
  ASSERT_TRUE(g && g->access);
  ASSERT_TRUE(integ::integ_trennen_mit(u.a.app, *u.a.state, m));
  const auto widerrufen = u.oauth.formulare("/revoke");
  ASSERT_EQ(widerrufen.size(), 2u);
  EXPECT_EQ(widerrufen[0], (std::map<std::string, std::string>{
                               {"token", "rt-weg"}, {"token_type_hint", "refresh_token"}, {"client_id", "kv probe"}}));
  EXPECT_EQ(widerrufen[1], (std::map<std::string, std::string>{
                               {"token", *g->access}, {"token_type_hint", "access_token"}, {"client_id", "kv probe"}}));
  // The maps above do not show the order of the fields, so the raw body is checked as well.
  std::vector<std::string> koerper;
  for (const auto& a : u.oauth.anfragen())
    if (a.ziel == "/revoke") koerper.push_back(a.koerper);
  EXPECT_EQ(koerper[0], "token=rt-weg&token_type_hint=refresh_token&client_id=kv+probe");
  EXPECT_FALSE(u.gespeichert());  // moved out of "Integrationen"
  // The stand-in refuses the revoked refresh token.
  httplib::SSLClient c("127.0.0.1", u.oauth.port());
  c.set_ca_cert_path(u.zert.ca.c_str());
  auto r = c.Post("/token", "grant_type=refresh_token&refresh_token=rt-weg&client_id=kv+probe",
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

TEST(IntegOauthTrennen, FailingRevocationsNeverStopTheMove) {
  OauthUmfeld u;
  ::setenv("KORVANE_OAUTH_HTTP_FRIST", "2", 1);  // the silent endpoint's wait
  struct Fall {
    const char* name;
    std::string geheimnis;
    std::vector<kvfake::GraphAntwort> antworten;
    bool erreichbar;
    std::size_t anfragen;
  } faelle[] = {
      {"a redirect, then an error status", R"({"refresh":"r","access":"a"})",
       {kvfake::GraphAntwort{.status = 302, .kopf = {{"Location", "/gefolgt"}}},
        kvfake::GraphAntwort{.status = 500, .koerper = "kaputt"}},
       true, 2},
      {"only an access token, the empty text", R"({"access":""})", {kvfake::GraphAntwort{.status = 503}}, true, 1},
      {"silence, then a dropped connection", R"({"refresh":"r","access":"a"})",
       {kvfake::GraphAntwort{.abbruch = kvfake::GraphAbbruch::schweigen},
        kvfake::GraphAntwort{.abbruch = kvfake::GraphAbbruch::trennen}},
       true, 2},
      {"no tokens", R"({})", {}, true, 0},
      {"an unreadable record", R"({"refresh":5})", {}, true, 0},
      {"the provider unreachable", R"({"refresh":"r","access":"a"})", {}, false, 0},
  };
  for (const auto& f : faelle) {
    auto m = u.manifest();
    if (!f.erreichbar)
      std::get<integ::OauthKonfig>(m.auth).revoke = "https://idp.localhost:" + std::to_string(kv::testing::freier_port()) + "/revoke";
    u.schreiben({.id = m.id, .treiber = "oauth2", .titel = m.name, .geheimnis = kdbx::SecretString(f.geheimnis)});
    for (const auto& a : f.antworten) u.oauth.antworten("/revoke", a);
    const auto vorher = u.oauth.formulare("/revoke").size();
    auto r = integ::integ_trennen_mit(u.a.app, *u.a.state, m);
    EXPECT_TRUE(r) << f.name << ": " << fehlertext_von(r);
    EXPECT_EQ(u.oauth.formulare("/revoke").size() - vorher, f.anfragen) << f.name;
    // A matching entry in the trash sets im_korb, one in any other group sets noch_da. The move
    // counts as done when the first is set and the second is not.
    bool im_korb = false, noch_da = false;
    for (const auto& [id, e] : u.keepassxc().eintraege)
      if (e.wert("Integ-Id") == m.id) (e.gruppe == "Papierkorb" ? im_korb : noch_da) = true;
    EXPECT_TRUE(im_korb && !noch_da) << f.name;
  }
  for (const auto& a : u.oauth.anfragen()) EXPECT_NE(a.ziel, "/gefolgt");  // redirects are not followed
  // A session integration sends nothing.
  auto s = session_manifest();
  // The record holds a refresh token on purpose: with the session driver even that is not sent to
  // a provider.
  u.schreiben({.id = s.id, .treiber = "session", .titel = s.name, .geheimnis = kdbx::SecretString(R"({"refresh":"r"})")});
  const auto vorher = u.oauth.anfragen().size();
  ASSERT_TRUE(integ::integ_trennen_mit(u.a.app, *u.a.state, s));
  EXPECT_EQ(u.oauth.anfragen().size(), vorher);
}

}  // namespace
}  // namespace kvtest::integ_oauth
