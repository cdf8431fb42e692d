/*
 * Serves one player connection from the first byte to the close. media_verbindung collects bytes,
 * cuts off one request head at a time and passes it to beantworten, which has it judged and, for
 * the archive, asks for the right before ausliefern fetches the file. The service's head and body
 * pieces reach the player through callbacks as they arrive, so no file is held in memory. The bool
 * results travel back up: true lets the next request be read from the same buffer, false ends the
 * connection. During a fetch a second thread watches for a hang-up.
 */
#include "media/medien_verbindung.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "app/app_state.hpp"
#include "app/archiv_recht.hpp"
#include "media/medien_anfrage.hpp"
#include "util/ascii.hpp"

namespace kv::media {

namespace {

using Uhr = std::chrono::steady_clock;

constexpr std::chrono::minutes GEDULD{5};  // idle connection, or a peer that reads nothing
// Tested before each read while the head is incomplete, so the buffer can pass it by one read: at
// most 65536 + 16384 = 81920 bytes.
constexpr std::size_t KOPF_GRENZE = 64 * 1024;

struct Anfrage {
  std::string methode;
  std::string ziel;
  // Absent and empty differ: a "Range:" line without a value gives an empty string.
  std::optional<std::string> range;
  bool schliessen = false;   // the client asked for it, or a body we do not read follows
};

// The socket with the deadline rule of both directions.
class Leitung {
 public:
  Leitung(Fd fd, std::stop_token stop) : fd_(std::move(fd)), stop_(stop) {}

  // Waits for the socket to become readable or writable, in slices so that
  // the runtime's end is seen.
  bool warten(short was) {
    // The deadline starts anew with each call. It limits a standstill, not the transfer, so a long
    // film to a slow but reading player is not cut off.
    const auto frist = Uhr::now() + GEDULD;
    while (!stop_.stop_requested()) {
      pollfd p{fd_.get(), was, 0};
      const int r = ::poll(&p, 1, 500);
      // Also true for an error or hang-up on the socket; the recv or sendmsg that follows reports
      // it.
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
      if (Uhr::now() > frist) return false;
    }
    return false;
  }

  // Sends up to three parts in one call without joining them, as a chunk needs its size line, data
  // and line end. Returns true only when all bytes are handed to the system.
  bool schreiben(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    iovec teile[3] = {{const_cast<char*>(a.data()), a.size()},
                      {const_cast<char*>(b.data()), b.size()},
                      {const_cast<char*>(c.data()), c.size()}};
    int erstes = 0;
    while (erstes < 3) {
      // Passes over unused parts; without this an empty text would lead to a send of nothing.
      if (teile[erstes].iov_len == 0) {
        ++erstes;
        continue;
      }
      msghdr h{};
      h.msg_iov = teile + erstes;
      h.msg_iovlen = static_cast<std::size_t>(3 - erstes);
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
      // process. MSG_DONTWAIT moves all waiting into warten, where deadline and stop request
      // apply.
      const ssize_t n = ::sendmsg(fd_.get(), &h, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && warten(POLLOUT)) continue;
        return false;
      }
      // A send may stop midway. With parts of 4, 100 and 2 bytes and n = 54, the first part is
      // used up, rest is 50, and the second part goes on at its byte 50 with 50 left.
      auto rest = static_cast<std::size_t>(n);
      while (erstes < 3 && rest >= teile[erstes].iov_len) rest -= teile[erstes++].iov_len;
      if (erstes < 3) {
        teile[erstes].iov_base = static_cast<char*>(teile[erstes].iov_base) + rest;
        teile[erstes].iov_len -= rest;
      }
    }
    return true;
  }

  int fd() const { return fd_.get(); }

  // More bytes into the buffer; false at the end, on an error or past the deadline.
  bool lesen(std::string& puffer) {
    if (!warten(POLLIN)) return false;
    char stueck[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), stueck, sizeof stueck, MSG_DONTWAIT);
      if (n > 0) {
        puffer.append(stueck, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      // Readiness can prove false by the time of the recv, so it waits again instead of taking
      // this for the end.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return warten(POLLIN) && lesen(puffer);
      return false;
    }
  }

 private:
  Fd fd_;
  std::stop_token stop_;
};

// Watches the player's socket while its request is with the service. When
// the player hangs up (a seek or a closed player drops the connection), the
// request is cancelled at once: otherwise this thread and its connection to
// the service would wait for a stalled service until the read time-out.
class Auflegen {
 public:
  // token() fires for both reasons to stop: weiter_ passes on the runtime's end, the watching
  // thread a hang-up. The thread starts in the body, when all members it uses exist.
  Auflegen(int spieler, std::stop_token aussen) : weiter_(aussen, Weiter{&quelle_}), wecker_(::eventfd(0, EFD_CLOEXEC)) {
    // Without a wake-up or a thread the watch is left out; the runtime's end still cancels.
    if (!wecker_.gueltig()) return;
    try {
      waechter_ = std::thread([this, spieler] { wachen(spieler); });
    } catch (const std::system_error&) {
    }
  }
  // The thread uses this object and the player's descriptor, so it must have ended before either
  // goes away. The write to the eventfd wakes it at once instead of after its poll time-out.
  ~Auflegen() {
    if (!waechter_.joinable()) return;
    const std::uint64_t eins = 1;
    (void)!::write(wecker_.get(), &eins, sizeof eins);
    waechter_.join();
  }
  // The callback and the thread hold pointers into this object, so it must stay where it is.
  Auflegen(const Auflegen&) = delete;
  Auflegen& operator=(const Auflegen&) = delete;

  std::stop_token token() const { return quelle_.get_token(); }

 private:
  struct Weiter {
    std::stop_source* quelle;
    void operator()() const { quelle->request_stop(); }
  };

  // Only hang-up and errors are asked for: a next request the player has
  // already sent stays unread in the socket.
  void wachen(int spieler) {
    for (;;) {
      // POLLRDHUP also reports a peer that has only closed its sending side; that counts as
      // hanging up too. Errors are reported without being asked for.
      pollfd p[2] = {{spieler, POLLRDHUP, 0}, {wecker_.get(), POLLIN, 0}};
      const int r = ::poll(p, 2, 1000);
      if (r < 0 && errno != EINTR) return;
      // Tested before the socket: once the request is over, a hang-up no longer needs a cancel.
      if (p[1].revents != 0) return;
      if (p[0].revents != 0) {
        quelle_.request_stop();
        return;
      }
    }
  }

  // Must stand before weiter_: if the outer stop was already requested, the callback runs inside
  // the constructor of weiter_ and needs a living source. Destruction in reverse order removes the
  // callback first.
  std::stop_source quelle_;
  std::stop_callback<Weiter> weiter_;
  Fd wecker_;
  std::thread waechter_;
};

std::string_view ohne_leerraum(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The request head (without its empty line); nothing for a malformed one.
std::optional<Anfrage> kopf_lesen(std::string_view kopf) {
  Anfrage a;
  const auto zeilen_ende = kopf.find('\n');
  std::string_view zeile = kopf.substr(0, zeilen_ende);
  if (zeile.ends_with('\r')) zeile.remove_suffix(1);
  const auto l1 = zeile.find(' ');
  // The method ends at the first space and the version starts after the last, so "GET /a b
  // HTTP/1.1" has the target "/a b". If both are the same space, a part is missing.
  const auto l2 = zeile.rfind(' ');
  if (l1 == std::string_view::npos || l2 == l1) return std::nullopt;
  a.methode = std::string(zeile.substr(0, l1));
  a.ziel = std::string(zeile.substr(l1 + 1, l2 - l1 - 1));
  const std::string_view version = zeile.substr(l2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  // HTTP/1.1 keeps the connection by default, 1.0 closes it; a Connection line can change either.
  bool bleiben = version == "HTTP/1.1";
  std::string_view rest = zeilen_ende == std::string_view::npos ? std::string_view() : kopf.substr(zeilen_ende + 1);
  while (!rest.empty()) {
    const auto ende = rest.find('\n');
    std::string_view z = rest.substr(0, ende);
    rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
    if (z.ends_with('\r')) z.remove_suffix(1);
    const auto doppelpunkt = z.find(':');
    if (doppelpunkt == std::string_view::npos || doppelpunkt == 0) return std::nullopt;
    const std::string name = ascii::klein(z.substr(0, doppelpunkt));
    const std::string_view wert = ohne_leerraum(z.substr(doppelpunkt + 1));
    // The first Range line wins; later ones are ignored.
    if (name == "range" && !a.range) a.range = std::string(wert);
    if (name == "connection") {
      const std::string w = ascii::klein(wert);
      if (w.find("close") != std::string::npos) bleiben = false;
      if (w.find("keep-alive") != std::string::npos) bleiben = true;
    }
    // An unread body would be taken for the head of the next request, so the connection closes
    // after this answer. A length of 0 announces no body and does no harm.
    if ((name == "content-length" && wert != "0") || name == "transfer-encoding") a.schliessen = true;
  }
  if (!bleiben) a.schliessen = true;
  return a;
}

std::string kopfzeile(std::string_view name, std::string_view wert) {
  std::string z(name);
  z += ": ";
  z += wert;
  z += "\r\n";
  return z;
}

std::string status_zeile(long status) {
  const char* grund = "";
  switch (status) {
    case 200: grund = "OK"; break;
    case 206: grund = "Partial Content"; break;
    case 400: grund = "Bad Request"; break;
    case 401: grund = "Unauthorized"; break;
    case 403: grund = "Forbidden"; break;
    case 404: grund = "Not Found"; break;
    case 405: grund = "Method Not Allowed"; break;
    case 416: grund = "Range Not Satisfiable"; break;
    case 431: grund = "Request Header Fields Too Large"; break;
    case 502: grund = "Bad Gateway"; break;
    case 505: grund = "HTTP Version Not Supported"; break;
    default: grund = "Status"; break;
  }
  return "HTTP/1.1 " + std::to_string(status) + " " + grund + "\r\n";
}

// A plain-text answer; HEAD gets its head alone.
bool fehler_schreiben(Leitung& l, const FehlerAntwort& f, bool nur_kopf, bool schliessen) {
  // Content-Length gives the size of the text for HEAD too, although the text is not sent then.
  std::string kopf = status_zeile(f.status) + kopfzeile("Content-Type", "text/plain; charset=utf-8") +
                     kopfzeile("Cache-Control", "no-store") + kopfzeile("Content-Length", std::to_string(f.text.size()));
  if (schliessen) kopf += kopfzeile("Connection", "close");
  kopf += "\r\n";
  return l.schreiben(kopf, nur_kopf ? std::string_view() : std::string_view(f.text));
}

// Only a missing sign-in and a missing file have a status of their own; any other failure becomes
// 502 with its text.
FehlerAntwort abruf_fehler(const ApiFehler& f) {
  if (f.art == ApiFehler::Art::NotLoggedIn) return {401, "Nicht angemeldet."};
  if (f.art == ApiFehler::Art::NotFound) return {404, "Datei nicht gefunden."};
  return {502, api_fehler_text(f)};
}

// 416 is passed on like a success, so the player sees the service's own answer to its range.
bool gueltiger_dienst_status(long s) { return s == 200 || s == 206 || s == 416; }

// Fetches the file and streams the answer. False when the connection must end.
bool ausliefern(Leitung& l, const Abruf& abruf, api::ApiSitzung& sitzung, const StromMarke& marke, bool schliessen,
                std::stop_token stop) {
  // Taken before the fetch and compared at every body piece.
  const std::uint64_t stand = marke.stand();
  // A callback can only answer false to stop; these variables keep the reason for the time after
  // the fetch.
  bool kopf_gesendet = false;
  bool gestueckelt = false;
  bool leitung_tot = false;
  std::optional<FehlerAntwort> dienst_fehler;
  const std::string_view typ = medien_typ(abruf.pfad);
  auto kopf_beginn = [&](long status) {
    return status_zeile(status) + kopfzeile("Content-Type", typ) + kopfzeile("Accept-Ranges", "bytes") +
           kopfzeile("Cache-Control", "no-store");
  };
  http::Strom strom{
      [&](const http::Kopf& k) {
        if (!gueltiger_dienst_status(k.status)) {
          // Only noted here; the answer is written after the fetch has returned.
          dienst_fehler = FehlerAntwort{502, status_text(k.status)};
          return false;
        }
        std::string kopf;
        // The service was asked for one byte and may answer 206 with "bytes 0-0/1234"; the player
        // gets 200 and the length 1234.
        if (abruf.nur_kopf) {
          kopf = kopf_beginn(200);
          if (auto n = kopf_laenge(k.wert("content-range"), k.laenge())) kopf += kopfzeile("Content-Length", std::to_string(*n));
        } else {
          kopf = kopf_beginn(k.status);
          const auto laenge = k.wert("content-length");
          if (laenge) kopf += kopfzeile("Content-Length", *laenge);
          if (auto bereich = k.wert("content-range")) kopf += kopfzeile("Content-Range", *bereich);
          // Without a length the player could not tell where the body ends, so it is sent in
          // chunks.
          gestueckelt = !laenge;
          if (gestueckelt) kopf += kopfzeile("Transfer-Encoding", "chunked");
        }
        if (schliessen) kopf += kopfzeile("Connection", "close");
        kopf += "\r\n";
        // Set before the write, because a failed write may already have sent part of the head, and
        // then no second answer may follow.
        kopf_gesendet = true;
        if (!l.schreiben(kopf)) leitung_tot = true;
        // HEAD stops here, so the one byte fetched does not reach the player.
        return !leitung_tot && !abruf.nur_kopf;
      },
      [&](std::span<const char> stueck) {
        if (marke.stand() != stand) {
          leitung_tot = true;  // signed out or in meanwhile: the transfer ends with the token
          return false;
        }
        const std::string_view daten(stueck.data(), stueck.size());
        if (gestueckelt) {
          char groesse[24];
          // The size line is hexadecimal: 16384 bytes give "4000". Sixteen digits, the line end
          // and the null byte need 19 of the 24 characters.
          const int n = std::snprintf(groesse, sizeof groesse, "%zx\r\n", stueck.size());
          if (!l.schreiben(std::string_view(groesse, static_cast<std::size_t>(n)), daten, "\r\n")) leitung_tot = true;
        } else if (!l.schreiben(daten)) {
          leitung_tot = true;
        }
        return !leitung_tot;
      }};
  // Lives until the return, so a hang-up is noticed throughout the fetch; its destructor ends the
  // watching thread.
  Auflegen wache(l.fd(), stop);
  auto r = api::api_get_pfad(sitzung, "files", abruf.pfad, abruf.range, strom, wache.token());
  // The callbacks' own reasons come before r, since a transfer they stopped may also be reported
  // as an error.
  if (leitung_tot) return false;
  // Stays open only if the whole answer was written and neither side wants to close.
  if (dienst_fehler) return fehler_schreiben(l, *dienst_fehler, abruf.nur_kopf, schliessen) && !schliessen;
  if (!r) {
    // A body broken off after its head can only end with the connection.
    if (kopf_gesendet) return false;
    return fehler_schreiben(l, abruf_fehler(r.error()), abruf.nur_kopf, schliessen) && !schliessen;
  }
  if (!kopf_gesendet) return false;
  // The chunk of size 0 ends the body; without it the player would wait for more. HEAD never sets
  // gestueckelt.
  if (gestueckelt && !l.schreiben("0\r\n\r\n")) return false;
  return !schliessen;
}

// One request; false when the connection ends after it.
bool beantworten(Leitung& l, const Anfrage& a, api::ApiSitzung& sitzung, app::MediaZustand& media,
                 const StromMarke& marke, std::stop_token stop) {
  const bool archiv_erlaubt = media.archiv.load();
  const bool nur_kopf = a.methode == "HEAD";
  // The token is read for each request, so a renewed one also applies to connections already open.
  auto urteil = anfrage_pruefen(a.methode, a.ziel, a.range, marke.lesen(), archiv_erlaubt);
  if (const auto* f = std::get_if<FehlerAntwort>(&urteil))
    return fehler_schreiben(l, *f, nur_kopf, a.schliessen) && !a.schliessen;
  const Abruf& abruf = std::get<Abruf>(urteil);
  if (abruf.bereich == "archiv") {
    // The page's flag is no proof: the service is asked for every request.
    auto recht = app::archiv_recht_erfragen(sitzung);
    // A failed query counts as a refusal, just like a clear no.
    if (!recht || !*recht) return fehler_schreiben(l, {403, "Nicht erlaubt."}, nur_kopf, a.schliessen) && !a.schliessen;
  }
  return ausliefern(l, abruf, sitzung, marke, a.schliessen, stop);
}

// Start of the fixed text with which an HTTP/2 client opens. Recognised by itself, it gets 505
// instead of the 400 for a malformed head.
constexpr std::string_view HTTP2_VORSPANN = "PRI * HTTP/2.0";

}  // namespace

void media_verbindung(Fd verbindung, std::shared_ptr<StromMarke> marke, std::shared_ptr<api::ApiSitzung> sitzung,
                      std::shared_ptr<app::MediaZustand> media, std::stop_token stop) {
  // Takes over the socket, so every return below ends the connection without further steps.
  Leitung l(std::move(verbindung), stop);
  std::string puffer;
  for (;;) {
    std::size_t ende;
    // The buffer may already hold a whole request sent along with the previous one; then nothing
    // is read. Bare line feeds are accepted as the end of a head too.
    while ((ende = puffer.find("\r\n\r\n")) == std::string::npos && puffer.find("\n\n") == std::string::npos) {
      if (puffer.size() >= HTTP2_VORSPANN.size() && puffer.starts_with(HTTP2_VORSPANN)) break;
      if (puffer.size() > KOPF_GRENZE) {
        (void)fehler_schreiben(l, {431, "Kein Zugang."}, false, true);
        return;
      }
      if (!l.lesen(puffer)) return;
    }
    if (puffer.starts_with(HTTP2_VORSPANN)) {
      (void)fehler_schreiben(l, {505, "Nur HTTP/1.1."}, false, true);
      return;
    }
    std::size_t kopf_ende = puffer.find("\r\n\r\n");
    std::size_t trenner = 4;
    const std::size_t lf = puffer.find("\n\n");
    // The earlier of the two endings counts, or a later request in the buffer would be swallowed.
    // For "GET / HTTP/1.1" and two line feeds, kopf_ende is 14 and trenner 2.
    if (kopf_ende == std::string::npos || (lf != std::string::npos && lf < kopf_ende)) {
      kopf_ende = lf;
      trenner = 2;
    }
    auto anfrage = kopf_lesen(std::string_view(puffer).substr(0, kopf_ende));
    // Bytes after the head stay for the next round. The erase cannot harm anfrage, which holds its
    // own strings.
    puffer.erase(0, kopf_ende + trenner);
    if (!anfrage) {
      (void)fehler_schreiben(l, {400, "Kein Zugang."}, false, true);
      return;
    }
    if (!beantworten(l, *anfrage, *sitzung, *media, *marke, stop)) return;
  }
}

}  // namespace kv::media
