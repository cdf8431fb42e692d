#include "cnl/empfaenger.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "cnl/anfrage.hpp"
#include "cnl/antwort.hpp"
#include "cnl/routen.hpp"
#include "cnl/takt.hpp"
#include "runtime/laufzeit.hpp"

namespace kv::cnl {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

constexpr std::size_t LESE_BLOCK = 16'384;
constexpr auto LESE_FRIST = 10s;
// How often a wait looks whether the program is ending.
constexpr auto STOP_BLICK = 250ms;
// After the reply, what the peer still sends is read and dropped for a while,
// so that closing does not reset the connection before the reply arrived.
constexpr auto AUSKLANG_FRIST = 2s;
constexpr std::size_t AUSKLANG_MAX = 4 * 1024 * 1024;

std::atomic<bool> gestartet{false};

class Sockel {
 public:
  explicit Sockel(int fd) : fd_(fd) {}
  ~Sockel() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sockel(const Sockel&) = delete;
  Sockel& operator=(const Sockel&) = delete;
  Sockel(Sockel&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until fd is readable, up to the deadline; false on time-out or stop.
bool lesbar(int fd, Uhr::time_point frist, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const auto rest = frist - Uhr::now();
    if (rest <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    const auto warten = std::min<Uhr::duration>(rest, STOP_BLICK);
    const int r = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(warten).count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

enum class Gelesen { Daten, Ende, Fehler };

// One read of at most 16 KiB within its own 10 s.
Gelesen lesen(int fd, std::string& puffer, std::stop_token stop) {
  puffer.resize(LESE_BLOCK);
  if (!lesbar(fd, Uhr::now() + LESE_FRIST, stop)) return Gelesen::Fehler;
  ssize_t n;
  do n = ::recv(fd, puffer.data(), puffer.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Gelesen::Fehler;
  puffer.resize(static_cast<std::size_t>(n));
  return n == 0 ? Gelesen::Ende : Gelesen::Daten;
}

bool schreiben(int fd, std::string_view daten) {
  while (!daten.empty()) {
    const ssize_t n = ::send(fd, daten.data(), daten.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Ends our side and drops what the peer still sends, until it closes.
void ausklingen(int fd, std::stop_token stop) {
  ::shutdown(fd, SHUT_WR);
  const auto frist = Uhr::now() + AUSKLANG_FRIST;
  std::string puffer;
  for (std::size_t gesamt = 0; gesamt < AUSKLANG_MAX && lesbar(fd, frist, stop);) {
    puffer.resize(LESE_BLOCK);
    const ssize_t n = ::recv(fd, puffer.data(), puffer.size(), 0);
    if (n <= 0) return;
    gesamt += static_cast<std::size_t>(n);
  }
}

bool loopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// The reply to one connection's request and the data to hand on once it is
// written; nothing when the connection closes unanswered.
struct Ausgang {
  std::string antwort;
  std::optional<CnlDaten> daten;
};

std::optional<Ausgang> anfrage_lesen_und_beantworten(int fd, const EmpfangsTakt& takt, std::stop_token stop) {
  AnfrageLeser leser;
  std::string puffer;
  auto stand = AnfrageLeser::Stand::MehrDaten;
  while (stand == AnfrageLeser::Stand::MehrDaten) {
    switch (lesen(fd, puffer, stop)) {
      case Gelesen::Daten: stand = leser.anhaengen(puffer); break;
      case Gelesen::Ende: stand = leser.ende(); break;
      case Gelesen::Fehler: return std::nullopt;
    }
  }
  if (stand == AnfrageLeser::Stand::Schliessen) return std::nullopt;
  if (stand == AnfrageLeser::Stand::KoerperZuGross) return Ausgang{cnl_antwort("413 Payload Too Large", ""), std::nullopt};
  auto e = beantworten(leser.anfrage());
  if (e.daten && !takt.frei(Uhr::now())) e = {std::string(FEHLSCHLAG), std::nullopt};
  return Ausgang{cnl_antwort("200 OK", e.koerper), std::move(e.daten)};
}

void verbindung(framework::App& app, int fd, EmpfangsTakt& takt, std::stop_token stop) {
  auto ausgang = anfrage_lesen_und_beantworten(fd, takt, stop);
  if (!ausgang) return;
  const bool geschrieben = schreiben(fd, ausgang->antwort);
  ausklingen(fd, stop);
  if (!geschrieben || !ausgang->daten) return;
  takt.gesendet(Uhr::now());
  app.emit(EREIGNIS, ausgang->daten->json());
}

void cnl_verbindung(framework::App& app, const Sockel& hoerer, std::stop_token stop) {
  EmpfangsTakt takt(Uhr::now());
  while (!stop.stop_requested()) {
    if (!lesbar(hoerer.fd(), Uhr::now() + STOP_BLICK, stop)) continue;
    sockaddr_storage peer{};
    socklen_t laenge = sizeof peer;
    Sockel s(::accept4(hoerer.fd(), reinterpret_cast<sockaddr*>(&peer), &laenge, SOCK_CLOEXEC));
    if (s.fd() < 0 || !loopback(peer)) continue;
    verbindung(app, s.fd(), takt, stop);
  }
}

ApiFehler bindefehler(int fehler) {
  if (fehler == EADDRINUSE)
    return ApiFehler::other(
        "Click'n'Load: Port 9666 ist belegt – läuft noch ein JDownloader? Dort Click'n'Load ausschalten oder ihn beenden.",
        "Click'n'Load: port 9666 is in use – is a JDownloader still running? Turn off Click'n'Load there or quit it.");
  const std::string grund = std::strerror(fehler);
  return ApiFehler::other("Click'n'Load nicht verfügbar: " + grund, "Click'n'Load not available: " + grund);
}

std::expected<Sockel, ApiFehler> binden() {
  Sockel s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) return std::unexpected(bindefehler(errno));
  const int ja = 1;
  // Lets a new run bind while connections of an old one linger in TIME_WAIT;
  // a listener that is still there refuses the bind all the same.
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd(), SOMAXCONN) != 0)
    return std::unexpected(bindefehler(errno));
  return s;
}

}  // namespace

std::expected<void, ApiFehler> empfaenger_starten(framework::App& app) {
  if (gestartet.exchange(true)) return {};
  auto hoerer = binden();
  if (!hoerer) {
    gestartet = false;
    return std::unexpected(std::move(hoerer).error());
  }
  auto geteilt = std::make_shared<Sockel>(std::move(*hoerer));
  runtime::Laufzeit::global().dauerhaft("cnl", [&app, geteilt](std::stop_token stop) { cnl_verbindung(app, *geteilt, stop); });
  return {};
}

}  // namespace kv::cnl
