// The loopback server of an integration's browser sign-in: answers byte for
// byte, the query rules, and the server over real loopback connections
// (one read per connection, idle connections, a full channel, the port
// freed by an abort).
#include "integrationen/rueckruf.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "integrationen/texte.hpp"
#include "net/loopback.hpp"

namespace kv::integrationen {
namespace {

using Art = RueckrufErgebnis::Art;

const RueckrufTexte kTexte{"/cb", "S", "Fertig – schön.", "Anmeldung nicht möglich"};

std::string seite(std::string_view body) {
  std::string s =
      "<!doctype html><html><head><meta charset=utf-8><title>Korvane</title></head>"
      "<body style='font-family:sans-serif;padding:2em'>";
  s += body;
  s += "</body></html>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(s.size()) +
         "\r\nConnection: close\r\n\r\n" + s;
}

TEST(IntegRueckruf, AnswerIsByteExactWithTheLengthInBytes) {
  // 139 bytes of page frame and 18 of body: "ö" counts two, "–" three.
  const std::string erwartet =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 157\r\nConnection: close\r\n\r\n"
      "<!doctype html><html><head><meta charset=utf-8><title>Korvane</title></head>"
      "<body style='font-family:sans-serif;padding:2em'>Fertig – schön.</body></html>";
  const RueckrufAntwort a = rueckruf_anfrage("GET /cb?code=abc&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kTexte);
  EXPECT_EQ(a.antwort, erwartet);
  EXPECT_EQ(a.ergebnis, RueckrufErgebnis::code("abc"));
}

TEST(IntegRueckruf, RequestsAreJudgedByTheirTargetAlone) {
  const std::string fremd(texte::kFremdeAnmeldung);
  struct Fall {
    std::string anfrage;
    std::string body;
    std::optional<RueckrufErgebnis> ergebnis;
  } faelle[] = {
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "Korvane", std::nullopt},
      {"GET /cb?code=abc HTTP/1.1\r\n\r\n", fremd, RueckrufErgebnis::fremd()},
      {"GET /cb?code=abc&state=T HTTP/1.1\r\n\r\n", fremd, RueckrufErgebnis::fremd()},
      {"GET /cb?error=access_denied&state=S HTTP/1.1\r\n\r\n", "Anmeldung nicht möglich: access_denied",
       RueckrufErgebnis::fehler("access_denied")},
      {"POST /cb?state=S&code=x HTTP/1.1\r\nContent-Length: 3\r\n\r\ncode=y", "Fertig – schön.", RueckrufErgebnis::code("x")},
      // Runs of Unicode white space separate the words: tab, U+3000, U+0085.
      {"GET\t \t/cb?state=S&code=q\xE3\x80\x80HTTP/1.1", "Fertig – schön.", RueckrufErgebnis::code("q")},
      {"GET\xC2\x85/cb?state=S&code=n", "Fertig – schön.", RueckrufErgebnis::code("n")},
      // Only the line up to the first line feed counts.
      {"GET\n/cb?state=S&code=z HTTP/1.1\r\n\r\n", "Korvane", std::nullopt},
      {"GET /cb?state=S&code=z\rX HTTP/1.1", "Fertig – schön.", RueckrufErgebnis::code("z")},
      // No target, no words, binary.
      {"GET", "Korvane", std::nullopt},
      {"", "Korvane", std::nullopt},
      {std::string("\x00\xff\xfe\x01 \x80\x81", 8), "Korvane", std::nullopt},
      // The path is compared byte for byte, before any decoding.
      {"GET /cb/?state=S&code=x HTTP/1.1", "Korvane", std::nullopt},
      {"GET /CB?state=S&code=x HTTP/1.1", "Korvane", std::nullopt},
      {"GET /c%62?state=S&code=x HTTP/1.1", "Korvane", std::nullopt},
      {"GET /cb#f?state=S&code=x HTTP/1.1", "Korvane", std::nullopt},
      // Invalid UTF-8 in the request becomes U+FFFD, so that path no longer matches.
      {"GET /cb\xff?state=S&code=x HTTP/1.1", "Korvane", std::nullopt},
      // Escapes that decode to invalid UTF-8: replaced, then judged.
      {"GET /cb?state=S&code=%FF%C3 HTTP/1.1", "Fertig – schön.", RueckrufErgebnis::code("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"GET /cb?state=S%FF&code=x HTTP/1.1", fremd, RueckrufErgebnis::fremd()},
      {"GET /cb?state=S&error=%FF%FE HTTP/1.1", "Anmeldung nicht möglich: error", RueckrufErgebnis::fehler("error")},
  };
  for (const auto& f : faelle) {
    const RueckrufAntwort a = rueckruf_anfrage(f.anfrage, kTexte);
    EXPECT_EQ(a.antwort, seite(f.body)) << f.anfrage;
    EXPECT_EQ(a.ergebnis, f.ergebnis) << f.anfrage;
  }
}

TEST(IntegRueckruf, QueryRulesOfTheFormEncoding) {
  struct Fall {
    std::string query;
    std::string state;
    RueckrufErgebnis ergebnis;
  } faelle[] = {
      {"code=abc&state=S", "S", RueckrufErgebnis::code("abc")},
      {"", "S", RueckrufErgebnis::fremd()},
      {"state=s", "S", RueckrufErgebnis::fremd()},
      {"STATE=S&code=x", "S", RueckrufErgebnis::fremd()},
      {"state=a+b&code=x", "a b", RueckrufErgebnis::code("x")},
      {"state=a%20b&code=x", "a b", RueckrufErgebnis::code("x")},
      {"state=a%2Bb&code=x", "a+b", RueckrufErgebnis::code("x")},
      // Names are decoded too; empty pieces are skipped; the last occurrence counts.
      {"&&stat%65=S&&code=1&code=2&", "S", RueckrufErgebnis::code("2")},
      {"state=T&state=S&code=x", "S", RueckrufErgebnis::code("x")},
      {"state=S&state=T&code=x", "S", RueckrufErgebnis::fremd()},
      {"state=S&code=", "S", RueckrufErgebnis::fehler("code")},
      {"state=S", "S", RueckrufErgebnis::fehler("code")},
      {"state=S&code", "S", RueckrufErgebnis::fehler("code")},
      {"state=S&code=a+b%26c", "S", RueckrufErgebnis::code("a b&c")},
      // An error wins over a code; its description is ignored.
      {"state=S&code=x&error=denied&error_description=%3Cb%3E", "S", RueckrufErgebnis::fehler("denied")},
      {"state=S&error=%3Cscript%3Ealert(1)%3C%2Fscript%3E", "S", RueckrufErgebnis::fehler("scriptalert1script")},
      {"state=S&error=" + std::string(70, 'x'), "S", RueckrufErgebnis::fehler(std::string(64, 'x'))},
      {"state=S&error=" + std::string(63, 'x') + "%C3%A4-y_z", "S", RueckrufErgebnis::fehler(std::string(63, 'x') + "y")},
      {"state=S&error=!%22%27*.-", "S", RueckrufErgebnis::fehler("error")},
      {"state=S&error=", "S", RueckrufErgebnis::fehler("error")},
      {"state=S&error", "S", RueckrufErgebnis::fehler("error")},
      {"error=denied", "S", RueckrufErgebnis::fremd()},
  };
  for (const auto& f : faelle) EXPECT_EQ(rueckruf_query_lesen(f.query, f.state), f.ergebnis) << f.query;
}

TEST(IntegRueckruf, HtmlEscapingKeepsTheApostrophe) {
  EXPECT_EQ(html_escapen(R"(<a href="x">&'ö</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;'ö&lt;/a&gt;");
}

// ---- over loopback connections ----

int verbinden(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void senden(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the server sends until it closes (at most 15 seconds).
std::string bis_ende_lesen(int fd) {
  std::string out;
  char puffer[4096];
  const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < ende) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n <= 0) break;
    out.append(puffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string anfragen(std::uint16_t port, std::string_view anfrage) {
  const Fd fd(verbinden(port));
  senden(fd.get(), anfrage);
  return bis_ende_lesen(fd.get());
}

struct Lauf {
  std::uint16_t port = 0;
  RueckrufEmpfaenger empfaenger;
  RueckrufServer server;

  explicit Lauf(std::size_t kapazitaet = 4) {
    auto l = net::loopback_lauschen(0, true, true);
    EXPECT_TRUE(l.has_value());
    port = *net::lokaler_port(l->get());
    auto [sender, e] = rueckruf_kanal(kapazitaet);
    empfaenger = std::move(e);
    server = oauth_rueckruf_server_starten(
        {std::move(*l), kTexte.rueckruf_pfad, kTexte.state, kTexte.text_erfolg, kTexte.titel_fehler, std::move(sender)});
  }
  RueckrufWarten warten() { return empfaenger.warten(std::chrono::steady_clock::now() + std::chrono::seconds(20), {}); }
};

TEST(IntegRueckrufServer, AnswersFirstAndThenHandsTheCodeOn) {
  Lauf l;
  EXPECT_EQ(anfragen(l.port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), seite("Korvane"));
  EXPECT_EQ(anfragen(l.port, "GET /cb?state=X&code=c1 HTTP/1.1\r\n\r\n"), seite(texte::kFremdeAnmeldung));
  EXPECT_EQ(anfragen(l.port, "GET /cb?state=S&error=nein HTTP/1.1\r\n\r\n"), seite("Anmeldung nicht möglich: nein"));
  EXPECT_EQ(anfragen(l.port, "GET /cb?state=S&code=c2 HTTP/1.1\r\n\r\n"), seite("Fertig – schön."));
  // Only the error and the code reach the sign-in, in their order.
  auto w = l.warten();
  ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
  EXPECT_EQ(w.ergebnis, RueckrufErgebnis::fehler("nein"));
  w = l.warten();
  ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
  EXPECT_EQ(w.ergebnis, RueckrufErgebnis::code("c2"));
}

TEST(IntegRueckrufServer, OnlyTheFirstReadIsJudged) {
  Lauf l;
  {
    // The request line in two segments: the answer comes from the first.
    const Fd fd(verbinden(l.port));
    senden(fd.get(), "GET /cb?code=geteilt&sta");
    std::string antwort;
    char puffer[4096];
    pollfd p{fd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
    const ssize_t n = ::recv(fd.get(), puffer, sizeof puffer, 0);
    ASSERT_GT(n, 0);
    antwort.assign(puffer, static_cast<std::size_t>(n));
    senden(fd.get(), "te=S HTTP/1.1\r\n\r\n");
    antwort += bis_ende_lesen(fd.get());
    EXPECT_EQ(antwort, seite(texte::kFremdeAnmeldung));
  }
  // Over 8192 bytes: a state beyond them is never seen; the answer still arrives whole.
  EXPECT_EQ(anfragen(l.port, "GET /cb?code=" + std::string(9000, 'a') + "&state=S HTTP/1.1\r\n\r\n"),
            seite(texte::kFremdeAnmeldung));
  std::string binaer(20000, '\0');
  for (std::size_t i = 0; i < binaer.size(); ++i) binaer[i] = static_cast<char>(i * 7919 % 256);
  EXPECT_EQ(anfragen(l.port, binaer), seite("Korvane"));
  EXPECT_EQ(anfragen(l.port, "GET /cb?state=S&code=danach HTTP/1.1\r\n\r\n"), seite("Fertig – schön."));
  // None of the above handed anything on before the last one.
  const auto w = l.warten();
  ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
  EXPECT_EQ(w.ergebnis, RueckrufErgebnis::code("danach"));
}

TEST(IntegRueckrufServer, IdleConnectionsCloseSilentlyWhileTheCallbackIsServed) {
  Lauf l;
  std::vector<Fd> still;
  for (int i = 0; i < 300; ++i) still.emplace_back(verbinden(l.port));
  EXPECT_EQ(anfragen(l.port, "GET /cb?state=S&code=mitten HTTP/1.1\r\n\r\n"), seite("Fertig – schön."));
  const auto w = l.warten();
  ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
  EXPECT_EQ(w.ergebnis, RueckrufErgebnis::code("mitten"));
  // Each idle one is closed by the server without an answer.
  for (const auto& fd : still) EXPECT_EQ(bis_ende_lesen(fd.get()), "");
}

TEST(IntegRueckrufServer, AFullChannelHoldsNoConnectionUp) {
  Lauf l(1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(anfragen(l.port, "GET /cb?state=S&code=k" + std::to_string(i) + " HTTP/1.1\r\n\r\n"), seite("Fertig – schön."));
  for (int i = 0; i < 3; ++i) {
    const auto w = l.warten();
    ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
    EXPECT_EQ(w.ergebnis, RueckrufErgebnis::code("k" + std::to_string(i)));
  }
}

TEST(IntegRueckrufServer, AbortFreesTheFixedPortAtOnceAndLetsAcceptedConnectionsFinish) {
  Lauf l;
  // The port is held while the server runs.
  EXPECT_FALSE(net::loopback_lauschen(l.port, true, true).has_value());
  // Accepted before the abort: the connection after it in the queue was answered.
  const Fd offen(verbinden(l.port));
  EXPECT_EQ(anfragen(l.port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), seite("Korvane"));
  l.server.abbrechen();
  auto neu = net::loopback_lauschen(l.port, true, true);
  EXPECT_TRUE(neu.has_value()) << (neu ? "" : neu.error());
  senden(offen.get(), "GET /cb?state=S&code=spaet HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bis_ende_lesen(offen.get()), seite("Fertig – schön."));
  auto w = l.warten();
  ASSERT_EQ(w.art, RueckrufWarten::Art::Ergebnis);
  EXPECT_EQ(w.ergebnis, RueckrufErgebnis::code("spaet"));
  // With no connection left, the channel is closed.
  EXPECT_EQ(l.warten().art, RueckrufWarten::Art::Geschlossen);
  l.server.abbrechen();
}

TEST(IntegRueckrufKanal, CancelHandleEndsTheWaitWhenDroppedOrReplaced) {
  auto [sender, empfaenger] = rueckruf_kanal();
  const auto bald = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(20); };
  std::optional<AbbruchGriff> slot{AbbruchGriff()};
  const std::stop_token erster = slot->token();
  std::thread ersetzen([&] { slot = AbbruchGriff(); });
  EXPECT_EQ(empfaenger.warten(bald(), erster).art, RueckrufWarten::Art::Abgebrochen);
  ersetzen.join();
  const std::stop_token zweiter = slot->token();
  EXPECT_FALSE(zweiter == erster);
  RueckrufErgebnis e = RueckrufErgebnis::code("c");
  EXPECT_EQ(sender.versuchen(e), RueckrufSender::Versuch::Gesendet);
  EXPECT_EQ(empfaenger.warten(bald(), zweiter).art, RueckrufWarten::Art::Ergebnis);
  std::thread fallen([&] { slot.reset(); });
  EXPECT_EQ(empfaenger.warten(bald(), zweiter).art, RueckrufWarten::Art::Abgebrochen);
  fallen.join();
  // The time limit, and the receiver gone: a send is dropped.
  EXPECT_EQ(empfaenger.warten(std::chrono::steady_clock::now(), {}).art, RueckrufWarten::Art::Zeit);
  { auto weg = std::move(empfaenger); }
  RueckrufErgebnis f = RueckrufErgebnis::code("d");
  EXPECT_EQ(sender.versuchen(f), RueckrufSender::Versuch::Weg);
  EXPECT_FALSE(sender.senden(RueckrufErgebnis::code("d")));
}

}  // namespace
}  // namespace kv::integrationen
