// The browser sign-in of mail accounts through the headless shell with a
// local vault: the test plays the browser, following the address the program
// opened through the OAuth stand-in's redirect to the program's listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "fake_oauth.hpp"
#include "mail/http_client.hpp"
#include "mail/oauth.hpp"
#include "mail/oauth_anmelden.hpp"
#include "util/hex.hpp"

namespace kvtest {
namespace {

// Sends the bytes to host:port and reads the whole answer ("" when no connection).
std::string login_roh_senden(const std::string& host, int port, const std::string& bytes) {
  addrinfo hinweis{};
  hinweis.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hinweis, &liste) != 0) return "";
  int fd = -1;
  // Tries the addresses in turn until one connects. "localhost" can resolve to an IPv6 and an IPv4
  // address while the listener may answer on just one of them.
  for (addrinfo* a = liste; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      // The loop goes on only while fd is negative, so a closed descriptor has to be reset before
      // the next address.
      fd = -1;
    }
  }
  freeaddrinfo(liste);
  if (fd < 0) return "";
  std::size_t gesendet = 0;
  // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a connection closed
  // by the listener into an error return; without it SIGPIPE would end the test process. After
  // such an error the answer is still read.
  while (gesendet < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + gesendet, bytes.size() - gesendet, MSG_NOSIGNAL);
    if (n <= 0) break;
    gesendet += static_cast<std::size_t>(n);
  }
  std::string antwort;
  char puffer[4096];
  // Reads until the other side closes the connection, so it depends on the listener doing so after
  // its answer.
  for (ssize_t n; (n = ::recv(fd, puffer, sizeof puffer, 0)) > 0;) antwort.append(puffer, static_cast<std::size_t>(n));
  ::close(fd);
  return antwort;
}

// The whole expected answer, headers included, because login_roh_senden returns the raw bytes and
// the tests compare them exactly.
std::string login_seite(bool ok) {
  const std::string_view k = ok ? kv::mail::kSeiteOk : kv::mail::kSeiteUngueltig;
  return std::string("HTTP/1.1 ") + (ok ? "200 OK" : "400 Bad Request") +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(k.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(k);
}

std::string login_abfragewert(const std::string& url, const std::string& name) {
  // Searching with the separator in front and '=' behind keeps similar names apart:
  // "code_challenge" does not match "code_challenge_method=".
  const auto p = url.find("&" + name + "=") != std::string::npos ? url.find("&" + name + "=") : url.find("?" + name + "=");
  if (p == std::string::npos) return "";
  // The 2 covers the separator and the '='.
  const auto start = p + name.size() + 2;
  // For the last parameter find returns npos. The length is then far too large and substr cuts it
  // at the end of the string. The value stays percent-encoded.
  return url.substr(start, url.find('&', start) - start);
}

struct LoginUmfeld : Umfeld {
  kvfake::FakeOAuth oauth{dienst.zertifikate()};
  kvfake::FakeGraph graph{dienst.zertifikate()};
  std::vector<std::string> geoeffnet;
  std::vector<std::string> seiten;  // what the listener answered the browser, in order
  // What the browser sends to the listener before it follows the redirect.
  std::function<void(int port, const std::string& state)> vorher;

  LoginUmfeld() : Umfeld(false) {
    kv::sprache_einstellen("de");
    umgebung.emplace_back("KORVANE_OAUTH_MICROSOFT", oauth.basis());
    umgebung.emplace_back("KORVANE_OAUTH_GOOGLE", oauth.basis());
    umgebung.emplace_back("KORVANE_GRAPH_BASIS", graph.basis());
    umgebung.emplace_back("KORVANE_MAIL_CA", dienst.zertifikate().ca.string());
  }

  // The browser: the provider's page redirects, the listener answers.
  void browser(const std::string& url) {
    geoeffnet.push_back(url);
    const int port = std::stoi(login_abfragewert(url, "redirect_uri").substr(std::string("http%3A%2F%2Flocalhost%3A").size()));
    // Runs while the program is already listening but before the real redirect, and gets the state
    // decoded.
    if (vorher) vorher(port, kv::hex::prozent_dekodieren(login_abfragewert(url, "state")));
    httplib::SSLClient c("127.0.0.1", std::stoi(oauth.basis().substr(oauth.basis().rfind(':') + 1)));
    c.set_ca_cert_path(dienst.zertifikate().ca.c_str());
    c.enable_server_certificate_verification(true);
    // Cutting off the base leaves path and query, which is what the client expects for a
    // connection that is already set up.
    auto r = c.Get(url.substr(oauth.basis().size()).c_str());
    ASSERT_TRUE(r) << "authorize";
    ASSERT_EQ(r->status, 302);
    // httplib hands the Location header over percent-decoded; a browser sends
    // a blank in the address as %20.
    std::string ziel;
    for (char c : r->get_header_value("Location")) ziel += c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string praefix = "http://localhost:" + std::to_string(port);
    // The redirect address has no path, so '?' follows the port directly. The request sent below
    // adds the missing '/'. A failing ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(ziel.rfind(praefix + "?", 0), 0u) << ziel;
    seiten.push_back(login_roh_senden("localhost", port, "GET /" + ziel.substr(praefix.size()) + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  }

  Shell shell_mit_browser() {
    Shell sh = shell();
    // The sign-in command is still waiting for its callback when this event arrives, so the
    // browser has to act from inside the handler, during sh.rufen.
    sh.bei_ereignis = [this](const Json& e) {
      if (e["event"] == "url_geoeffnet") browser(e["payload"].get<std::string>());
    };
    return sh;
  }
};

// The blank display name is to be replaced by the address of the sign-in. The SMTP server is given
// as an array and the IMAP server as an object, so both forms are covered.
const Json kLoginNeu = {{"anzeigename", "  "},
                   {"imap", {{"host", "outlook.office365.com"}, {"port", 993}, {"tls", "ssl"}}},
                   {"smtp", {"smtp.office365.com", 587, "starttls"}},
                   {"signatur", "Gruss"}};

Json login_konten(Shell& sh) { return sh.rufen("mail_konten"); }

TEST(MailOAuthLogin, SignsInNewAndExistingAccountsThroughTheBrowser) {
  LoginUmfeld u;
  Shell sh = u.shell_mit_browser();
  const Json neu_args = {{"anbieterId", "m365"}, {"neu", kLoginNeu}};
  // Has to come before the vault is created below, because it needs the locked state.
  EXPECT_EQ(sh.rufen("mail_oauth_login", neu_args),
            fehler("other", "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."));
  const std::string ort = (u.ordner.pfad() / "tresor.kdbx").string();
  ASSERT_TRUE(sh.rufen("tresor_ort", {{"pfad", ort}}).contains("ok"));
  auto angelegt = sh.rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
  ASSERT_TRUE(angelegt.contains("ok")) << angelegt.dump();

  EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "gmail"}, {"neu", kLoginNeu}}),
            fehler("other", "Für diesen Anbieter fehlt noch die App-Kennung (Client-ID)."));
  EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "m365"}, {"kontoId", nullptr}}),
            fehler("other", "Angaben für das neue Konto fehlen."));
  // The refusals so far must come before any browser is opened.
  EXPECT_TRUE(u.geoeffnet.empty());

  // A new account; before the real redirect the listener gets a wrong state
  // (also on ::1), a request far over 8192 bytes and a bare path.
  u.oauth.anmeldung({.email = "Anna@Example.org", .claim_name = "preferred_username", .refresh_token = "rt-anna"});
  std::vector<std::string> vorher;
  u.vorher = [&](int port, const std::string& state) {
    vorher.push_back(login_roh_senden("127.0.0.1", port, "GET /?code=c&state=falsch HTTP/1.1\r\n\r\n"));
    // The state is the right one here, but the request has neither a code nor an error, and it
    // arrives over IPv6.
    vorher.push_back(login_roh_senden("::1", port, "GET /?state=" + state + " HTTP/1.1\r\n\r\n"));
    // Code and state would be acceptable; the 9000 extra characters are what gets this request
    // refused.
    vorher.push_back(login_roh_senden("127.0.0.1", port, "GET /?code=c&state=" + state + "&x=" + std::string(9000, 'a') +
                                                       " HTTP/1.1\r\n\r\n"));
    vorher.push_back(login_roh_senden("127.0.0.1", port, "GET /favicon.ico HTTP/1.1\r\n\r\n"));
  };
  auto neu = sh.rufen("mail_oauth_login", neu_args);
  ASSERT_TRUE(neu.contains("ok")) << neu.dump();
  EXPECT_EQ(neu["ok"]["adresse"], "Anna@Example.org");
  // All four get the refusal page and none of them ends the sign-in, since the real redirect
  // afterwards still succeeded.
  EXPECT_EQ(vorher, std::vector<std::string>(4, login_seite(false)));
  ASSERT_EQ(u.seiten.size(), 1u);
  EXPECT_EQ(u.seiten[0], login_seite(true));
  EXPECT_EQ(kv::mail::kSeiteOk.size(), 178u);
  EXPECT_EQ(kv::mail::kSeiteUngueltig.size(), 136u);
  // Later sign-ins in this test use the same object and should reach the listener without the
  // stray requests.
  u.vorher = nullptr;

  // The address the program opened.
  ASSERT_EQ(u.geoeffnet.size(), 1u);
  const std::string& url = u.geoeffnet[0];
  // "localhost%3A" is 12 characters long; the port is what stands between it and "&response_mode".
  const std::string port = url.substr(url.find("localhost%3A") + 12, url.find("&response_mode") - url.find("localhost%3A") - 12);
  const std::string challenge = login_abfragewert(url, "code_challenge"), state = login_abfragewert(url, "state");
  // A SHA-256 hash has 32 bytes, which make 43 characters of base64url without padding.
  EXPECT_EQ(challenge.size(), 43u);
  // Decoded first, because an encoded character would count as three.
  EXPECT_EQ(kv::hex::prozent_dekodieren(state).size(), 22u);
  // Port, challenge and state change from run to run and are taken from the address itself; the
  // rest is compared literally, including the order of the parameters.
  EXPECT_EQ(url, u.oauth.basis() + "/common/oauth2/v2.0/authorize?client_id=" +
                     kv::mail::prozent_kodieren(kv::mail::kMicrosoftClientId) +
                     "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A" + port +
                     "&response_mode=query&scope=" + kv::mail::prozent_kodieren(kv::mail::kMicrosoftScopesVoll) +
                     "&code_challenge=" + challenge + "&code_challenge_method=S256&state=" + state +
                     "&prompt=select_account");

  auto liste = login_konten(sh);
  ASSERT_EQ(liste["ok"].size(), 1u) << liste.dump();
  const Json& k = liste["ok"][0];
  const std::string id = k["id"];
  EXPECT_EQ(neu["ok"]["id"], id);
  // The display name was sent as two blanks, so the address takes its place.
  EXPECT_EQ(k["anzeigename"], "Anna@Example.org");
  EXPECT_EQ(k["anbieterId"], "m365");
  EXPECT_EQ(k["auth"], "oauth2");
  // Sent as an array, returned as an object.
  EXPECT_EQ(k["smtp"], Json({{"host", "smtp.office365.com"}, {"port", 587}, {"tls", "starttls"}}));
  EXPECT_EQ(k["hatOauth"], true);
  EXPECT_EQ(k["hatPasswort"], false);
  // The account list goes to the page, so the refresh token must not appear anywhere in it.
  EXPECT_EQ(liste.dump().find("rt-anna"), std::string::npos);

  // Existing account, cases in order; the vault changes only where it says so.
  struct Fall {
    kvfake::OAuthAnmeldung anmeldung;
    // Graph's answer about the user, prepared only when set. It supplies the address when the
    // sign-in itself has none.
    std::optional<kvfake::GraphAntwort> graph_me;
    Json erwartet;
    // The address the account must show after the case. Refused sign-ins leave it alone, accepted
    // ones replace it with the new spelling.
    std::string adresse_danach;
  } faelle[] = {
      {{.email = "other@example.org"}, std::nullopt,
       fehler("other", "Anmeldung gehört zu einem anderen Postfach – bitte mit der Adresse dieses Kontos anmelden."),
       "Anna@Example.org"},
      {{.email = ""}, std::nullopt, fehler("other", "Die Anmeldung lieferte keine E-Mail-Adresse."), "Anna@Example.org"},
      {{.fehler = "access_denied"}, std::nullopt,
       fehler("other", "Der Anbieter hat die Anmeldung abgelehnt: The user refused."), "Anna@Example.org"},
      {{.email = "", .refresh_token = "rt-2"}, kvfake::GraphAntwort{200, R"({"mail":" anna@example.ORG "})"},
       Json{{"ok", {{"id", id}, {"adresse", "anna@example.ORG"}}}}, "anna@example.ORG"},
      {{.email = "ANNA@example.org", .refresh_token = "rt-3"}, std::nullopt,
       Json{{"ok", {{"id", id}, {"adresse", "ANNA@example.org"}}}}, "ANNA@example.org"},
  };
  for (const auto& f : faelle) {
    u.oauth.anmeldung(f.anmeldung);
    if (f.graph_me) u.graph.antworten("GET", "/v1.0/me?$select=mail,userPrincipalName", *f.graph_me);
    // Refused before the browser opens, so the prepared sign-in is still there for the next call.
    EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "gmail"}, {"kontoId", id}, {"neu", kLoginNeu}}),
              fehler("other", "Für diesen Anbieter fehlt noch die App-Kennung (Client-ID)."));
    EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "outlook"}, {"kontoId", id}}), f.erwartet)
        << f.anmeldung.email;
    EXPECT_EQ(login_konten(sh)["ok"][0]["adresse"], f.adresse_danach);
    // Signing in through "outlook" does not change the provider stored with the account.
    EXPECT_EQ(login_konten(sh)["ok"][0]["anbieterId"], "m365");
  }
  EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "m365"}, {"kontoId", "00000000-0000-0000-0000-000000000000"}}),
            fehler("not_found", "Nicht gefunden: 00000000-0000-0000-0000-000000000000"));
  EXPECT_EQ(sh.beenden(), 0);
}

TEST(MailOAuthLogin, GivesUpWhenNoValidCallbackArrivesInTime) {
  LoginUmfeld u;
  // Shortens the deadline so that the test does not have to sit through the normal one. It is
  // added before the shell is created from this environment.
  u.umgebung.emplace_back("KORVANE_OAUTH_FRIST", "2");
  // The plain shell, without the browser handler, so no valid redirect ever reaches the listener.
  Shell sh = u.shell();
  int port = 0;
  // The port is kept outside the handler because it is needed again after the command has ended.
  sh.bei_ereignis = [&](const Json& e) {
    const std::string url = e["payload"];
    port = std::stoi(login_abfragewert(url, "redirect_uri").substr(std::string("http%3A%2F%2Flocalhost%3A").size()));
    // The provider's refusal without the right state changes nothing.
    EXPECT_EQ(login_roh_senden("127.0.0.1", port, "GET /?error=access_denied&state=x HTTP/1.1\r\n\r\n"), login_seite(false));
  };
  const std::string ort = (u.ordner.pfad() / "tresor.kdbx").string();
  ASSERT_TRUE(sh.rufen("tresor_ort", {{"pfad", ort}}).contains("ok"));
  ASSERT_TRUE(sh.rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}}).contains("ok"));
  EXPECT_EQ(sh.rufen("mail_oauth_login", {{"anbieterId", "m365"}, {"neu", kLoginNeu}}),
            fehler("other", "Zeitüberschreitung bei der Anmeldung."));
  // Shows that the handler ran. Without this, the next check could pass simply because port 0
  // takes no connection.
  EXPECT_NE(port, 0);
  EXPECT_EQ(login_roh_senden("127.0.0.1", port, "GET / HTTP/1.1\r\n\r\n"), "") << "the listener is closed";
  // A sign-in that timed out must not leave a half-made account in the vault.
  EXPECT_EQ(login_konten(sh), Json({{"ok", Json::array()}}));
  EXPECT_EQ(sh.beenden(), 0);
}

}  // namespace
}  // namespace kvtest
