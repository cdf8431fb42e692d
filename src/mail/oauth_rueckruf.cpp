/*
 * Plays a minimal HTTP server for the one redirect of a browser sign-in. anmelde_lauscher_binden
 * opens the sockets; anmelde_code_abwarten polls them and serves one connection at a time through
 * anmelde_verbindung_bedienen, which reads the request, answers with a page and reports a code, a
 * refusal or nothing. A request without the expected state leaves the wait running. One deadline
 * bounds the whole wait, and reading and closing a connection have shorter limits within it.
 */
#include "mail/oauth_rueckruf.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "basis/sprache.hpp"
#include "net/loopback.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace kv::mail {

const std::string_view kSeiteOk =
    "<!doctype html><html><head><meta charset=utf-8></head><body style='font-family:sans-serif;padding:2em'>"
    "Anmeldung abgeschlossen. Du kannst dieses Fenster schliessen.</body></html>";
const std::string_view kSeiteUngueltig =
    "<!doctype html><html><head><meta charset=utf-8></head><body style='font-family:sans-serif;padding:2em'>"
    "Ungültige Anfrage.</body></html>";

namespace {

using AnmeldeUhr = std::chrono::steady_clock;

// Checked between reads of up to 4096 bytes, so the buffer can reach 12288 bytes before the loop
// stops.
constexpr std::size_t kAnmeldeAnfrageHoechstens = 8192;

ApiFehler anmelde_system_fehler(std::string_view de, std::string_view en, int fehlernummer) {
  return fehler_mit_ursache(de, en, std::strerror(fehlernummer));
}

// A passed deadline gives 0, never a negative number, which poll would take as "wait forever". The
// cap keeps the value within an int; with 300 seconds left the result is 60000, and
// anmelde_code_abwarten simply polls again.
int anmelde_rest_ms(AnmeldeUhr::time_point ende) {
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - AnmeldeUhr::now()).count();
  return rest <= 0 ? 0 : static_cast<int>(std::min<long long>(rest, 60'000));
}

// Only %XY escapes; "+" stays; then UTF-8 with replacement.
std::string rueckruf_wert_dekodieren(std::string_view roh) { return utf8::ersetzen(hex::prozent_dekodieren(roh)); }

struct AnmeldeRueckruf {
  std::optional<std::string> code, state, error, error_description;
};

// From "GET /?code=abc&state=xyz HTTP/1.1" this takes the second word and splits what follows the
// "?", giving code "abc" and state "xyz". A line without a target or a query returns with no
// member set, which the caller treats as an invalid request.
AnmeldeRueckruf rueckruf_lesen(std::string_view anfrage) {
  AnmeldeRueckruf r;
  // The views below point into this local string, so it has to live until the values have been
  // copied into r.
  const std::string text = utf8::ersetzen(anfrage);
  std::string_view zeile = std::string_view(text).substr(0, text.find_first_of("\r\n"));
  // The second word of the request line.
  std::size_t i = zeile.find_first_not_of(" \t");
  if (i == std::string_view::npos) return r;
  i = zeile.find_first_of(" \t", i);
  if (i == std::string_view::npos) return r;
  i = zeile.find_first_not_of(" \t", i);
  if (i == std::string_view::npos) return r;
  // Without a third word find_first_of gives npos; the count is then still far too large and
  // substr cuts it at the end of the line.
  std::string_view ziel = zeile.substr(i, zeile.find_first_of(" \t", i) - i);
  const auto frage = ziel.find('?');
  if (frage == std::string_view::npos) return r;
  std::string_view abfrage = ziel.substr(frage + 1);
  // Of a repeated name the last value wins: "state=a&state=b" gives "b". A name without "=" counts
  // as present with an empty text, and names are compared without decoding.
  while (true) {
    const auto und = abfrage.find('&');
    std::string_view teil = abfrage.substr(0, und);
    const auto gleich = teil.find('=');
    const std::string_view name = teil.substr(0, gleich);
    const std::string wert = gleich == std::string_view::npos ? "" : rueckruf_wert_dekodieren(teil.substr(gleich + 1));
    if (name == "code") r.code = wert;
    else if (name == "state") r.state = wert;
    else if (name == "error") r.error = wert;
    else if (name == "error_description") r.error_description = wert;
    if (und == std::string_view::npos) break;
    abfrage.remove_prefix(und + 1);
  }
  return r;
}

// A failed send is dropped silently, because the result of the sign-in does not depend on the
// page.
void anmelde_seite_senden(int fd, bool gueltig) {
  const std::string antwort = net::html_antwort(gueltig ? "200 OK" : "400 Bad Request", gueltig ? kSeiteOk : kSeiteUngueltig);
  std::size_t gesendet = 0;
  while (gesendet < antwort.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection the
    // browser has closed into an error return instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(fd, antwort.data() + gesendet, antwort.size() - gesendet, MSG_NOSIGNAL);
    if (n <= 0) return;
    gesendet += static_cast<std::size_t>(n);
  }
}

// Ends the sending side and reads what the browser still sends (at most two
// seconds), so that unread bytes do not turn the close into a reset that
// loses the answer.
void anmelde_schliessen(int fd, AnmeldeUhr::time_point ende) {
  ::shutdown(fd, SHUT_WR);
  const auto bis = std::min(ende, AnmeldeUhr::now() + std::chrono::seconds(2));
  char puffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Ends on the time limit, on the browser's own close (recv gives 0) or on an error.
    if (::poll(&p, 1, anmelde_rest_ms(bis)) <= 0 || ::recv(fd, puffer, sizeof puffer, 0) <= 0) return;
  }
}

// What one connection delivered: nothing (keep waiting), a code, or the
// provider's refusal.
struct AnmeldeAusgang {
  std::optional<std::string> code;
  std::optional<std::string> abgelehnt;
};

AnmeldeAusgang anmelde_verbindung_bedienen(int fd, const std::string& state, AnmeldeUhr::time_point ende) {
  std::string anfrage;
  // Connections are served one after another, so one that is opened and stays silent may hold up
  // the real redirect for five seconds at most.
  const auto lese_ende = std::min(ende, AnmeldeUhr::now() + std::chrono::seconds(5));
  char puffer[4096];
  // The blank line ends the request's header; nothing after it is needed.
  while (anfrage.size() <= kAnmeldeAnfrageHoechstens && anfrage.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, anmelde_rest_ms(lese_ende)) <= 0) break;
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n <= 0) break;
    anfrage.append(puffer, static_cast<std::size_t>(n));
  }
  // A connection that delivered nothing is closed without an answer.
  if (anfrage.empty()) return {};
  if (anfrage.size() > kAnmeldeAnfrageHoechstens) {
    anmelde_seite_senden(fd, false);
    anmelde_schliessen(fd, ende);
    return {};
  }
  AnmeldeRueckruf r = rueckruf_lesen(anfrage);
  // The state ties the redirect to this sign-in. A code or an error under another state, or under
  // none, gets the invalid page and does not end the wait.
  const bool state_passt = r.state && *r.state == state;
  const bool gueltig = state_passt && r.code;
  anmelde_seite_senden(fd, gueltig);
  anmelde_schliessen(fd, ende);
  if (gueltig) return {r.code, std::nullopt};
  // The description is preferred to the bare error name. The browser has been sent the invalid
  // page in this case too, since gueltig requires a code.
  if (state_passt && r.error) return {std::nullopt, r.error_description.value_or(*r.error)};
  return {};
}

}  // namespace

std::expected<void, ApiFehler> anmelde_lauscher_binden(AnmeldeLauscher& l) {
  // Port 0 lets the system choose a free port, which lokaler_port then reads back for the redirect
  // address.
  auto v4 = net::loopback_lauschen(0, false, false);
  if (!v4) return std::unexpected(fehler_mit_ursache("Lokaler Port nicht verfügbar:", "Local port unavailable:", v4.error()));
  // freigeben hands the descriptor over, so from here on l closes it, also on the error return
  // below.
  l.v4.fd = v4->freigeben();
  auto port = net::lokaler_port(l.v4.fd);
  if (!port) return std::unexpected(fehler_mit_ursache("Portfehler:", "Port error:", port.error()));
  l.port = *port;
  // "localhost" may resolve to ::1 first; the same port there, when it can be had.
  l.v6.fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l.v6.fd >= 0) {
    int ja = 1;
    ::setsockopt(l.v6.fd, IPPROTO_IPV6, IPV6_V6ONLY, &ja, sizeof ja);
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    b.sin6_port = htons(l.port);
    if (::bind(l.v6.fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 || ::listen(l.v6.fd, 16) != 0) {
      ::close(l.v6.fd);
      l.v6.fd = -1;
    }
  }
  return {};
}

std::expected<std::string, ApiFehler> anmelde_code_abwarten(AnmeldeLauscher& l, const std::string& state,
                                                            std::chrono::seconds frist) {
  // Fixed once at the start, so stray requests do not prolong the wait.
  const auto ende = AnmeldeUhr::now() + frist;
  const auto zeit_ab = [] {
    return ApiFehler::other("Zeitüberschreitung bei der Anmeldung.", "Sign-in timed out.");
  };
  while (true) {
    std::vector<pollfd> p{{l.v4.fd, POLLIN, 0}};
    if (l.v6.fd >= 0) p.push_back({l.v6.fd, POLLIN, 0});
    // The only place where the time limit ends the wait: a poll that returns 0, at the deadline or
    // at its 60-second cap, just leads back here.
    if (AnmeldeUhr::now() >= ende) return std::unexpected(zeit_ab());
    const int n = ::poll(p.data(), p.size(), anmelde_rest_ms(ende));
    // After an interrupting signal revents are still 0, so the loop below does nothing and the
    // next round polls again.
    if (n < 0 && errno != EINTR) return std::unexpected(anmelde_system_fehler("Anmeldefehler:", "Sign-in error:", errno));
    for (const auto& e : p) {
      if (!(e.revents & POLLIN)) continue;
      // Owned by this round of the loop, so the connection is closed on each continue and return.
      AnmeldeFd verbindung{::accept4(e.fd, nullptr, nullptr, SOCK_CLOEXEC)};
      if (verbindung.fd < 0) {
        // The browser may give up a connection between poll and accept; that concerns only this
        // connection, while other errors end the sign-in.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        return std::unexpected(anmelde_system_fehler("Anmeldefehler:", "Sign-in error:", errno));
      }
      AnmeldeAusgang a = anmelde_verbindung_bedienen(verbindung.fd, state, ende);
      if (a.code) return std::move(*a.code);
      if (a.abgelehnt)
        return std::unexpected(fehler_mit_ursache("Der Anbieter hat die Anmeldung abgelehnt:",
                                                  "The provider refused the sign-in:", *a.abgelehnt));
    }
  }
}


}  // namespace kv::mail
