#include "ssh/tunnel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <libssh/ssh2.h>

#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "ssh/ssh_fehler.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {

constexpr std::size_t PUFFER = 8192;  // per direction of one forwarded connection
constexpr auto PROBE_FRIST = std::chrono::seconds(15);
constexpr auto ANFRAGE_FRIST = std::chrono::milliseconds(300);  // the 502 path's read of the request
constexpr auto HOERER_FRIST = std::chrono::seconds(5);          // a stopped listener closing its socket
// How long a connection whose channel closed waits for the local client to
// close its side before it stops reading it.
constexpr auto NACHLAUF = std::chrono::seconds(10);
constexpr auto LESE_TAKT = std::chrono::milliseconds(250);
const std::string LOOPBACK = "127.0.0.1";

// A text from the server or the SSH client as it may appear on the page:
// valid UTF-8, no control characters, at most 200 characters.
std::string lesbar(std::string_view roh) {
  std::string text = utf8::ersetzen(roh);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return std::string(utf8::kuerzen(text, 200));
}

std::string system_text(int e) { return std::system_category().message(e); }

// How long the probe waits for the server's answer; tests shorten it.
std::chrono::milliseconds probe_frist() {
  const auto t = test_einstellung("KORVANE_SSH_TUNNEL_MS");
  long long n = 0;
  if (t && std::from_chars(t->data(), t->data() + t->size(), n).ec == std::errc{} && n > 0)
    return std::chrono::milliseconds(n);
  return PROBE_FRIST;
}

ApiFehler port_text() {
  return ApiFehler::other("Bitte einen Port zwischen 1 und 65535 angeben.", "Please enter a port between 1 and 65535.");
}

// Sends all bytes; false once the peer is gone.
bool alles_senden(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One listening socket of a tunnel. Its task closes it on the way out and
// says so, so whoever stopped it knows the port is free again.
class Hoerer {
 public:
  explicit Hoerer(Fd sock) : sock_(std::move(sock)), weck_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  int fd() const { return sock_.get(); }
  int weck_fd() const { return weck_.get(); }
  void wecken() const {
    const std::uint64_t eins = 1;
    (void)!::write(weck_.get(), &eins, sizeof eins);
  }
  void schliessen() {
    {
      std::lock_guard lock(m_);
      sock_ = Fd();
      zu_ = true;
    }
    cv_.notify_all();
  }
  void warten_bis_zu(std::chrono::milliseconds frist) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, frist, [&] { return zu_; });
  }

 private:
  Fd sock_;
  Fd weck_;
  std::mutex m_;
  std::condition_variable cv_;
  bool zu_ = false;
};

std::uint16_t peer_port(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// The listener task: hands each accepted connection to a task of its own
// and waits for the next; ends when stopped or on an accept error (the
// tunnel stays registered then).
void tunnel_annehmen(std::stop_token stop, const std::shared_ptr<Hoerer>& h, const std::shared_ptr<SshSitzung>& sitzung,
                     const std::shared_ptr<TunnelZaehler>& zaehler, std::uint16_t ziel_port) {
  std::stop_callback aufwecken(stop, [&h] { h->wecken(); });
  while (!stop.stop_requested()) {
    pollfd p[2] = {{h->fd(), POLLIN, 0}, {h->weck_fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stop.stop_requested() || (p[0].revents & (POLLERR | POLLNVAL))) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t laenge = sizeof peer;
    const int c = ::accept4(h->fd(), reinterpret_cast<sockaddr*>(&peer), &laenge, SOCK_CLOEXEC);
    if (c < 0) {
      // Nothing waiting after all, or a client that gave up before it was
      // taken: no failure of the listener.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    auto verbindung = std::make_shared<Fd>(c);
    runtime::Laufzeit::global().spawn(
        [verbindung, port = peer_port(peer), sitzung, zaehler, ziel_port](std::stop_token stop) {
          // The runtime's end ends the copy too; the socket closes only after.
          const int fd = verbindung->get();
          std::stop_callback beenden(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
          tunnel_verbindung(fd, port, sitzung, zaehler, ziel_port);
        });
  }
  h->schliessen();
}

// A listening socket on the loopback address at the port (0: any free one).
std::expected<Fd, int> lauschen(int familie, std::uint16_t port) {
  Fd s(::socket(familie, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.gueltig()) return std::unexpected(errno);
  const int ja = 1;
  // A port whose last connections still linger in TIME_WAIT can be bound again.
  (void)::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
  int rc = 0;
  if (familie == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } else {
    (void)::setsockopt(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, &ja, sizeof ja);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(s.get(), SOMAXCONN) != 0) return std::unexpected(errno);
  return s;
}

// The port the socket is bound to, or `sonst` when it cannot say.
std::uint16_t gebundener_port(int fd, std::uint16_t sonst) {
  sockaddr_storage a{};
  socklen_t laenge = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &laenge) != 0) return sonst;
  const std::uint16_t p = peer_port(a);
  return p == 0 ? sonst : p;
}

// Starts the listener tasks; the tunnel's stop asks each to end and waits
// (bounded) until it has given its socket up.
LaufenderTunnel tunnel_starten(std::vector<Fd> sockets, const std::shared_ptr<SshSitzung>& sitzung,
                               std::uint16_t ziel_port) {
  LaufenderTunnel t;
  t.ziel_port = ziel_port;
  std::vector<std::pair<runtime::Aufgabe, std::shared_ptr<Hoerer>>> hoerer;
  for (Fd& s : sockets) {
    auto h = std::make_shared<Hoerer>(std::move(s));
    auto aufgabe = runtime::Laufzeit::global().spawn([h, sitzung, zaehler = t.zaehler, ziel_port](std::stop_token stop) {
      tunnel_annehmen(stop, h, sitzung, zaehler, ziel_port);
    });
    hoerer.emplace_back(std::move(aufgabe), std::move(h));
  }
  t.abbrechen = [hoerer] {
    for (const auto& [aufgabe, h] : hoerer) {
      runtime::Aufgabe a = aufgabe;
      a.abbrechen();
    }
    for (const auto& [aufgabe, h] : hoerer) h->warten_bis_zu(HOERER_FRIST);
  };
  return t;
}

// What both directions of one forwarded connection share.
struct Kopie {
  int fd;
  VerbindungsKanal& kanal;
  std::atomic<bool> aus{false};           // a direction failed: both stop
  std::atomic<bool> hin_fertig{false};    // the local side's input has ended
  void abbrechen() {
    aus = true;
    ::shutdown(fd, SHUT_RDWR);
  }
};

// Local client to channel; at the end of the client's input the channel
// gets its end of data.
void hin_kopieren(Kopie& k) {
  char puffer[PUFFER];
  for (;;) {
    const ssize_t n = ::recv(k.fd, puffer, sizeof puffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      if (!k.aus) k.kanal.ende_senden();
      break;
    }
    if (n < 0 || !k.kanal.schreiben(std::string_view(puffer, static_cast<std::size_t>(n)))) {
      k.abbrechen();
      break;
    }
  }
  k.hin_fertig = true;
}

// Channel to local client; at the end of the channel's data the client's
// receiving side is shut down. Once the channel has closed as well, the
// client gets a moment to close its side before the connection stops
// reading it.
void zurueck_kopieren(Kopie& k) {
  char puffer[PUFFER];
  for (;;) {
    if (k.aus) return;
    auto n = k.kanal.lesen(puffer, sizeof puffer, LESE_TAKT);
    if (!n) break;
    if (*n > 0 && !alles_senden(k.fd, std::string_view(puffer, *n))) {
      k.abbrechen();
      return;
    }
  }
  ::shutdown(k.fd, SHUT_WR);
  std::optional<std::chrono::steady_clock::time_point> geschlossen_seit;
  while (!k.aus && !k.hin_fertig) {
    if (!geschlossen_seit && k.kanal.geschlossen(LESE_TAKT)) geschlossen_seit = std::chrono::steady_clock::now();
    if (!geschlossen_seit) continue;
    if (std::chrono::steady_clock::now() - *geschlossen_seit >= NACHLAUF) {
      ::shutdown(k.fd, SHUT_RD);
      return;
    }
    std::this_thread::sleep_for(LESE_TAKT);
  }
}

// Both directions at once: the channel's on a blocking worker, the client's
// on this task.
void weiterleiten(int fd, VerbindungsKanal& kanal) {
  Kopie k{fd, kanal};
  auto zurueck = runtime::Laufzeit::global().blockierend([&k] { zurueck_kopieren(k); });
  hin_kopieren(k);
  zurueck.wait();
}

// The 502 path: reads what the client sent first (once, bounded), answers
// and closes the sending side.
void fehlerseite_senden(int fd, const std::string& text) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(ANFRAGE_FRIST.count())) > 0) {
    char verworfen[4096];
    (void)::recv(fd, verworfen, sizeof verworfen, MSG_DONTWAIT);
  }
  if (!alles_senden(fd, tunnel_fehlerantwort(text))) return;
  ::shutdown(fd, SHUT_WR);
}

}  // namespace

framework::AntwortJson tunnel_eintrag_bauen(std::uint16_t lokal_port, TunnelZaehler& zaehler, std::uint16_t ziel_port) {
  framework::AntwortJson j = framework::AntwortJson::object();
  j["lokalPort"] = lokal_port;
  j["zielPort"] = ziel_port;
  j["url"] = "http://localhost:" + std::to_string(lokal_port) + "/";
  j["aufrufe"] = zaehler.aufrufe.load();
  j["fehler"] = zaehler.fehler.load();
  std::lock_guard lock(zaehler.mutex);
  j["letzterFehler"] = zaehler.letzter_fehler ? framework::AntwortJson(*zaehler.letzter_fehler) : nullptr;
  return j;
}

std::string tunnel_fehler_text(const WeiterleitungsFehler& f, std::uint16_t ziel_port) {
  using Art = WeiterleitungsFehler::Art;
  const std::string port = std::to_string(ziel_port);
  if (f.art == Art::Abgelehnt && f.grund == SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED)
    return text_nach_sprache("Der Server erlaubt keine Weiterleitung (Einstellung AllowTcpForwarding des SSH-Servers).",
                             "The server doesn't allow forwarding (AllowTcpForwarding setting of the SSH server).");
  if (f.art == Art::Abgelehnt && f.grund == SSH2_OPEN_CONNECT_FAILED)
    return text_nach_sprache(
        "Auf dem Server antwortet nichts auf localhost:" + port + ". Läuft die Seite dort schon – und auf diesem Port?",
        "Nothing responds on localhost:" + port + " on the server. Is the page already running there – and on this port?");
  if (f.art == Art::Abgelehnt) {
    const std::string beschreibung = lesbar(f.text);
    const std::string grund = std::to_string(f.grund) + (beschreibung.empty() ? "" : ": " + beschreibung);
    return text_nach_sprache("Der Server hat den Tunnel abgelehnt (" + grund + ").",
                             "The server refused the tunnel (" + grund + ").");
  }
  if (f.art == Art::Zeitueberschreitung)
    return text_nach_sprache("Der Server antwortet nicht auf die Tunnel-Anfrage (Zeitüberschreitung).",
                             "The server doesn't respond to the tunnel request (timeout).");
  const std::string text = lesbar(f.text);
  return text_nach_sprache("Der Tunnel kam nicht zustande: " + text, "The tunnel couldn't be established: " + text);
}

std::string tunnel_fehlerantwort(std::string_view text) {
  const std::string koerper = "Korvane-Tunnel: " + std::string(text) + "\n";
  return "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(koerper.size()) + "\r\nConnection: close\r\n\r\n" + koerper;
}

std::expected<framework::AntwortJson, ApiFehler> tunnel_oeffnen(SshZustand& z, const std::string& id,
                                                                std::uint16_t ziel_port, std::uint16_t lokal_port) {
  if (ziel_port == 0) return std::unexpected(port_text());
  KV_TRY_ASSIGN(std::shared_ptr<SshSitzung> sitzung, ssh_sitzung_holen(z, id));
  {
    std::lock_guard lock(sitzung->tunnel_mutex);
    if (sitzung->tunnel.size() >= TUNNEL_GRENZE)
      return std::unexpected(ApiFehler::other("Höchstens 10 Tunnel je Verbindung.", "At most 10 tunnels per connection."));
  }
  if (!sitzung->verbindung) return std::unexpected(verbindung_unterbrochen());
  {
    // The probe: the server must reach the target before anything listens here.
    auto probe = sitzung->verbindung->weiterleitung_oeffnen(LOOPBACK, ziel_port, LOOPBACK, 0, probe_frist());
    if (!probe) return std::unexpected(ApiFehler::other(tunnel_fehler_text(probe.error(), ziel_port)));
  }
  auto v4 = lauschen(AF_INET, lokal_port);
  if (!v4) {
    const std::string port = std::to_string(lokal_port), grund = system_text(v4.error());
    return std::unexpected(ApiFehler::other("Lokaler Port " + port + " nicht verfügbar: " + grund,
                                            "Local port " + port + " not available: " + grund));
  }
  const std::uint16_t port = gebundener_port(v4->get(), lokal_port);
  std::vector<Fd> sockets;
  sockets.push_back(std::move(*v4));
  if (auto v6 = lauschen(AF_INET6, port)) sockets.push_back(std::move(*v6));  // else IPv4 only

  LaufenderTunnel t = tunnel_starten(std::move(sockets), sitzung, ziel_port);
  framework::AntwortJson eintrag = tunnel_eintrag_bauen(port, *t.zaehler, ziel_port);
  std::optional<LaufenderTunnel> ersetzt;
  {
    std::lock_guard lock(sitzung->tunnel_mutex);
    if (auto alt = sitzung->tunnel.find(port); alt != sitzung->tunnel.end()) ersetzt = std::move(alt->second);
    sitzung->tunnel.insert_or_assign(port, std::move(t));
  }
  if (ersetzt && ersetzt->abbrechen) ersetzt->abbrechen();
  // A session that ended meanwhile has already emptied its table, maybe
  // before this entry went in: then nobody else would stop the listeners,
  // which keep the record and the port. The end always leaves the registry
  // before it empties the table, so checking after the insertion suffices.
  if (auto jetzt = ssh_sitzung_holen(z, id); !jetzt || jetzt->get() != sitzung.get()) {
    std::optional<LaufenderTunnel> verwaist;
    {
      std::lock_guard lock(sitzung->tunnel_mutex);
      auto knoten = sitzung->tunnel.extract(port);
      if (!knoten.empty()) verwaist = std::move(knoten.mapped());
    }
    if (verwaist && verwaist->abbrechen) verwaist->abbrechen();
    return std::unexpected(sitzung_nicht_offen());
  }
  return eintrag;
}

std::expected<framework::AntwortJson, ApiFehler> tunnel_liste(SshZustand& z, const std::string& id) {
  KV_TRY_ASSIGN(std::shared_ptr<SshSitzung> sitzung, ssh_sitzung_holen(z, id));
  // The table is ordered by the local port, so the list comes out ascending.
  framework::AntwortJson liste = framework::AntwortJson::array();
  std::lock_guard lock(sitzung->tunnel_mutex);
  for (const auto& [port, tunnel] : sitzung->tunnel)
    liste.push_back(tunnel_eintrag_bauen(port, *tunnel.zaehler, tunnel.ziel_port));
  return liste;
}

std::expected<void, ApiFehler> tunnel_schliessen(SshZustand& z, const std::string& id, std::uint16_t lokal_port) {
  KV_TRY_ASSIGN(std::shared_ptr<SshSitzung> sitzung, ssh_sitzung_holen(z, id));
  std::optional<LaufenderTunnel> geschlossen;
  {
    std::lock_guard lock(sitzung->tunnel_mutex);
    auto knoten = sitzung->tunnel.extract(lokal_port);
    if (!knoten.empty()) geschlossen = std::move(knoten.mapped());
  }
  // The listeners stop outside the table lock.
  if (geschlossen && geschlossen->abbrechen) geschlossen->abbrechen();
  return {};
}

void tunnel_verbindung(int verbindung, std::uint16_t herkunft_port, std::shared_ptr<SshSitzung> sitzung,
                       std::shared_ptr<TunnelZaehler> zaehler, std::uint16_t ziel_port) {
  zaehler->aufrufe.fetch_add(1);
  WeiterleitungsFehler fehler{WeiterleitungsFehler::Art::Sonst, 0, api_fehler_text(verbindung_unterbrochen())};
  if (sitzung->verbindung) {
    auto kanal = sitzung->verbindung->weiterleitung_oeffnen(LOOPBACK, ziel_port, LOOPBACK, herkunft_port, std::nullopt);
    if (kanal) return weiterleiten(verbindung, **kanal);
    fehler = std::move(kanal.error());
  }
  const std::string text = tunnel_fehler_text(fehler, ziel_port);
  zaehler->fehler.fetch_add(1);
  {
    std::lock_guard lock(zaehler->mutex);
    zaehler->letzter_fehler = text;
  }
  fehlerseite_senden(verbindung, text);
}

}  // namespace kv::ssh
