/*
 * Builds, registers and ends SSH sessions that belong to a page, with libssh doing the protocol. A
 * set-up passes through transport, handshake, host-key check, sign-in and shell, and only then
 * enters the session registry; until that point it is listed as a running set-up, so that a
 * disconnect can abort it. Ending takes the record out under the registry lock and tears the
 * connection down after the lock is released. Set-ups, saved parameters, sessions and tunnels each
 * have their own mutex, and the registry lock comes before a tunnel lock where both are held.
 * Input, resizing and SFTP look the session up by id.
 */
#include "ssh/sitzung.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <openssl/crypto.h>

#include "api/konto.hpp"
#include "basis/sprache.hpp"
#include "ssh/anmelden.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/schluessel.hpp"
#include "ssh/sftp_kanal.hpp"
#include "ssh/ssh_fehler.hpp"
#include "ssh/ssh_meldung.hpp"
#include "ssh/verbindung.hpp"
#include "util/fd.hpp"
#include "util/leerraum.hpp"
#include "util/tcp.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::ssh {
namespace {

using AufbauUhr = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A time limit that tests may shorten.
milliseconds frist_einstellung(const char* name, milliseconds standard) {
  // "250" gives 250 ms; "0", "-5", "abc" or a number too large for long long leave the default in
  // force.
  if (auto t = test_einstellung(name)) {
    long long n = 0;
    if (std::from_chars(t->data(), t->data() + t->size(), n).ec == std::errc{} && n > 0) return milliseconds(n);
  }
  return standard;
}

// How long a question waits for the page; how long the transport may take
// (and each step of the handshake and the sign-in); the keepalive interval.
milliseconds frage_frist() { return frist_einstellung("KORVANE_SSH_FRAGE_MS", std::chrono::seconds(180)); }
milliseconds verbinden_frist() { return frist_einstellung("KORVANE_SSH_VERBINDEN_MS", std::chrono::seconds(15)); }
milliseconds keepalive_frist() { return frist_einstellung("KORVANE_SSH_KEEPALIVE_MS", std::chrono::seconds(30)); }

ApiFehler getrennt() { return ApiFehler::other("Verbindung getrennt.", "Disconnected."); }

bool id_zeichen(char c, bool unterstrich) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         (unterstrich && c == '_');
}

bool sitzungs_id_gueltig(std::string_view id) {
  return id.size() >= 8 && id.size() <= 64 && std::ranges::all_of(id, [](char c) { return id_zeichen(c, false); });
}

bool sitzungsname_gueltig(std::string_view name) {
  return !name.empty() && name.size() <= 32 && std::ranges::all_of(name, [](char c) { return id_zeichen(c, true); });
}

// The host as connected: trimmed, IPv6 brackets taken off; none when it is
// empty, longer than 253 bytes, or holds white space or "/".
std::optional<std::string> host_lesen(std::string_view roh) {
  // " [::1] " becomes "::1". The length is measured after trimming and removing brackets, so these
  // don't count towards the 253 bytes.
  std::string_view h = leerraum::unicode_trimmen(roh);
  while (h.starts_with('[')) h.remove_prefix(1);
  while (h.ends_with(']')) h.remove_suffix(1);
  if (h.empty() || h.size() > 253 || h.find('/') != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < h.size();) {
    const utf8::Zeichen z = utf8::lesen(h, i);
    // Only validly decoded white space refuses the host; invalid byte sequences are stepped over
    // and stay in the name.
    if (z.gueltig && leerraum::unicode(z.wert)) return std::nullopt;
    i += z.laenge;
  }
  return std::string(h);
}

// The exec line of a persistent session: tmux attaches to the named session
// or creates it; without tmux the login shell runs.
std::string tmux_zeile(const std::string& name) {
  // The name is put into the shell line unquoted. That relies on sitzungsname_gueltig having run
  // first, which lets through only ASCII letters, digits, "-" and "_"; widening that set would
  // need quoting here.
  return "if command -v tmux >/dev/null 2>&1; then exec tmux new-session -A -s " + name +
         "; else exec \"${SHELL:-/bin/sh}\" -l; fi";
}

// Name resolution on a helper thread, so that a resolver that hangs is
// bounded as well; the helper finishes on its own when it is given up.
struct Aufloesung {
  // Shared by the waiting caller and the helper thread. Whichever lets go last runs the destructor
  // and frees the address list, so a lookup that finishes after the caller gave up still releases
  // its result.
  std::mutex m;
  std::condition_variable cv;
  bool fertig = false;
  int ergebnis = 0;
  int fehlernummer = 0;
  addrinfo* liste = nullptr;
  ~Aufloesung() {
    if (liste) ::freeaddrinfo(liste);
  }
};

// The TCP connection to host and port within the limit, Nagle off.
std::expected<int, ApiFehler> tcp_verbinden(const std::string& host, std::uint16_t port, milliseconds frist) {
  // One deadline covers the name lookup and all connection attempts together. With 15 s and a
  // lookup that takes 10 s, 5 s are left for the addresses.
  const auto bis = AufbauUhr::now() + frist;
  const std::string ziel = host + ":" + std::to_string(port);
  auto zeit_um = [&] {
    return ApiFehler::other(ziel + " antwortet nicht (Zeitüberschreitung).", ziel + " doesn't respond (timeout).");
  };
  auto nicht_erreichbar = [&](const std::string& grund) {
    return ApiFehler::other(ziel + " nicht erreichbar: " + grund, ziel + " not reachable: " + grund);
  };
  auto a = std::make_shared<Aufloesung>();
  // The thread is detached and may outlive this call, so it holds its own copies of host and port
  // and a share of the result, and no reference to a local.
  std::thread([a, host, dienst = std::to_string(port)] {
    addrinfo hinweis{};
    hinweis.ai_family = AF_UNSPEC;
    hinweis.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    const int r = ::getaddrinfo(host.c_str(), dienst.c_str(), &hinweis, &liste);
    // Saved straight after the lookup, because later calls could overwrite errno; it is only used
    // when the result is EAI_SYSTEM.
    const int e = errno;
    std::lock_guard lock(a->m);
    a->ergebnis = r;
    a->fehlernummer = e;
    a->liste = liste;
    a->fertig = true;
    a->cv.notify_all();
  }).detach();
  {
    std::unique_lock lock(a->m);
    if (!a->cv.wait_until(lock, bis, [&] { return a->fertig; })) return std::unexpected(zeit_um());
  }
  // The helper sets `fertig` last and under the lock, so once the wait has succeeded the result
  // can be read without it.
  if (a->ergebnis != 0)
    return std::unexpected(nicht_erreichbar(a->ergebnis == EAI_SYSTEM ? std::strerror(a->fehlernummer)
                                                                      : ::gai_strerror(a->ergebnis)));
  std::string grund = "no address";
  // Addresses are tried in the order the resolver gave, and the first that connects wins. When
  // they all fail, the message carries the reason of the last one.
  for (addrinfo* ai = a->liste; ai; ai = ai->ai_next) {
    auto fd = kv::tcp::adresse_verbinden(*ai, bis);
    if (fd) {
      const int an = 1;
      (void)::setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &an, sizeof an);
      return *fd;
    }
    grund = fd.error();
    // A timeout ends the search even if further addresses follow, since the deadline is shared
    // between them.
    if (grund == "timed out" || AufbauUhr::now() >= bis) return std::unexpected(zeit_um());
  }
  return std::unexpected(nicht_erreichbar(grund));
}

// The transport of step "direct or gateway", with its status line.
std::expected<SshTransport, ApiFehler> transport_oeffnen(SshZustand& z, const std::string& host, std::uint16_t port,
                                                        const std::optional<ContainerZugang>& gateway,
                                                        const framework::KanalRef& kanal) {
  if (host.starts_with("ct:")) {
    // The container id is checked before the gateway access is looked at or anything is opened.
    // The part after "ct:" is what gets checked, so a bare "ct:" passes on an empty id.
    if (!api::kennung_pruefen_kurz(std::string_view(host).substr(3)))
      return std::unexpected(ApiFehler::other("Ungültige Container-Kennung.", "Invalid container ID."));
    if (!gateway) return std::unexpected(ApiFehler::other("Container-Verbindung ohne Anmeldung."));
    ssh_meldung_senden(kanal, meldung::Status{text_nach_sprache("Verbinde mit dem Container über Korvane …",
                                                                "Connecting to the container via Korvane …")});
    if (!z.gateway_oeffnen)
      return std::unexpected(fehler_mit_ursache("Gateway nicht erreichbar:", "Gateway not reachable:", "not built in"));
    return z.gateway_oeffnen(*gateway, verbinden_frist());
  }
  const std::string ziel = host + ":" + std::to_string(port);
  ssh_meldung_senden(kanal, meldung::Status{text_nach_sprache("Verbinde mit " + ziel + " …", "Connecting to " + ziel + " …")});
  auto fd = tcp_verbinden(host, port, verbinden_frist());
  if (!fd) return std::unexpected(fd.error());
  // A direct connection needs nothing beyond its socket, hence the empty holder; the caller
  // carries a gateway's holder along with the socket.
  return SshTransport{*fd, nullptr};
}

// libssh leaves a socket it was given to its owner, at the disconnect and
// at the end of the session alike: the holder closes it after the session.
struct SitzungFrei {
  int fd = -1;
  // The order matters: the disconnect may still write to the socket, so the descriptor is closed
  // last. A descriptor of -1 means that ownership has moved elsewhere.
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
    if (fd >= 0) ::close(fd);
  }
};
using SitzungHalter = std::unique_ptr<std::remove_pointer_t<ssh_session>, SitzungFrei>;

struct KanalFrei {
  void operator()(ssh_channel k) const { ssh_channel_free(k); }
};
using KanalHalter = std::unique_ptr<std::remove_pointer_t<ssh_channel>, KanalFrei>;

// A new libssh session on the connected socket, with the client settings.
// The holder owns the socket from here on.
SitzungHalter sitzung_anlegen(int fd, const std::string& host, std::uint16_t port, const std::string& benutzer) {
  SitzungHalter s(ssh_new(), SitzungFrei{fd});
  // A unique_ptr holding null never runs its deleter, so the socket has to be closed by hand on
  // this path.
  if (!s) {
    ::close(fd);
    return nullptr;
  }
  const unsigned p = port;
  const bool nein = false;
  // The limit goes to libssh entirely in microseconds, with the seconds option set to 0: 15 s
  // become 15000 * 1000 = 15000000.
  const long usec = static_cast<long>(verbinden_frist().count()) * 1000;
  const long null = 0;
  const std::uint64_t rekey_bytes = 1073741824;
  const std::uint32_t rekey_sekunden = 3600;
  ssh_options_set(s.get(), SSH_OPTIONS_FD, &fd);
  // libssh refuses "ct:<id>" as a host name; the container id stands in for
  // it there (our own host-key check keeps the full text).
  const std::string libssh_host = host.starts_with("ct:") ? host.substr(3) : host;
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, libssh_host.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &p);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, benutzer.c_str());
  // Keeps libssh from reading SSH configuration files, which could otherwise change the host, user
  // or port set above. The two known-hosts files point to /dev/null because the host key is
  // checked by our own code.
  ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &nein);
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &null);
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT_USEC, &usec);
  ssh_options_set(s.get(), SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
  ssh_options_set(s.get(), SSH_OPTIONS_REKEY_TIME, &rekey_sekunden);
  return s;
}

// What a libssh failure during the set-up reads as; a set-up stopped on
// request reads as disconnected, whatever broke.
ApiFehler aufbau_fehler(const SshAufbau& aufbau, ApiFehler f) { return aufbau.abgebrochen() ? getrennt() : std::move(f); }

// Terminal and shell on a new channel. Refused requests only show when the
// channel closes, as for a server that takes no reply.
std::expected<KanalHalter, ApiFehler> shell_oeffnen(ssh_session s, const std::optional<std::string>& bleibend,
                                                   std::uint32_t cols, std::uint32_t rows) {
  KanalHalter k(ssh_channel_new(s));
  if (!k || ssh_channel_open_session(k.get()) != SSH_OK) return std::unexpected(ssh_fehler(ssh_fehler_von(s)));
  // True only for a request the server refused while the connection still stands. A broken
  // connection also yields a failing code but must be reported as an error, so the two are told
  // apart here.
  auto abgelehnt = [&](int rc) { return rc != SSH_OK && ssh_is_connected(s) && ssh_get_error_code(s) == SSH_REQUEST_DENIED; };
  // At least 20 columns and 5 rows are requested, so a page that reports 0 x 0 gets 20 x 5. The
  // upper bound is applied before the cast, as a larger value would not fit an int.
  const int c = static_cast<int>(std::min<std::uint32_t>(std::max(cols, 20u), INT_MAX));
  const int r = static_cast<int>(std::min<std::uint32_t>(std::max(rows, 5u), INT_MAX));
  int rc = ssh_channel_request_pty_size(k.get(), "xterm-256color", c, r);
  if (rc != SSH_OK && !abgelehnt(rc)) return std::unexpected(verbindung_unterbrochen());
  rc = bleibend ? ssh_channel_request_exec(k.get(), tmux_zeile(*bleibend).c_str()) : ssh_channel_request_shell(k.get());
  // After a refused shell the channel is closed but still returned as a success; the end then
  // shows up through the running connection. A refused terminal is passed over, and the shell is
  // requested all the same.
  if (abgelehnt(rc)) ssh_channel_close(k.get());
  else if (rc != SSH_OK) return std::unexpected(verbindung_unterbrochen());
  return k;
}

AnmeldeDaten anmeldedaten(const SshVerbindungsdaten& d, std::string benutzer) {
  AnmeldeDaten a;
  a.benutzer = std::move(benutzer);
  if (d.passwort) a.passwort = d.passwort->text();
  if (d.schluessel) a.schluessel = d.schluessel->text();
  a.schluessel_datei = d.schluesselDatei;
  if (d.passphrase) a.passphrase = d.passphrase->text();
  return a;
}

void wischen(std::optional<std::string>& t) {
  // OPENSSL_cleanse is used because a plain memset on memory that is not read again may be
  // optimised away.
  if (t) OPENSSL_cleanse(t->data(), t->size());
}

// Handshake, host key and sign-in on the transport: the signed-in session.
std::expected<SitzungHalter, ApiFehler> anmelden(SshZustand& z, SshAufbau& aufbau, const std::string& id,
                                                 SshTransport& transport, const std::string& host, std::uint16_t port,
                                                 const std::string& benutzer, const SshVerbindungsdaten& daten,
                                                 const framework::KanalRef& kanal) {
  // Taking the descriptor out of the transport leaves one owner, the session holder, which also
  // closes it when creating the session fails.
  const int fd = std::exchange(transport.fd, -1);
  SitzungHalter s = sitzung_anlegen(fd, host, port, benutzer);
  if (!s) return std::unexpected(ApiFehler::other("SSH: out of memory"));
  aufbau.socket_setzen(fd);
  // Declared after the session holder and therefore destroyed before it: the set-up forgets the
  // descriptor before it is closed, and an abort can't act on a number the system has since given
  // to another file.
  struct Loesen {
    SshAufbau& a;
    ~Loesen() { a.socket_loesen(); }
  } loesen{aufbau};
  if (ssh_connect(s.get()) != SSH_OK) return std::unexpected(aufbau_fehler(aufbau, ssh_fehler(ssh_fehler_von(s.get()))));

  ssh_key roh = nullptr;
  if (ssh_get_server_publickey(s.get(), &roh) != SSH_OK)
    return std::unexpected(aufbau_fehler(aufbau, ssh_fehler(ssh_fehler_von(s.get()))));
  SshSchluessel schluessel(roh);
  const auto frist = frage_frist();
  const bool angenommen = hostschluessel_pruefen(
      schluessel.get(), host, port, z.known_hosts_pfad,
      [&](std::string text) { ssh_meldung_senden(kanal, meldung::Status{std::move(text)}); },
      [&](const HostschluesselFrage& f) {
        auto antwort = z.rueckfragen.stellen(
            id, [&] { ssh_meldung_senden(kanal, meldung::Hostschluessel{f.fingerabdruck, f.algorithmus, f.geaendert}); },
            frist);
        // Only an explicit true accepts the key. No answer within the limit, an answer of another
        // kind and false all count as a refusal.
        return antwort && std::holds_alternative<bool>(*antwort) && std::get<bool>(*antwort);
      });
  if (!angenommen)
    return std::unexpected(aufbau_fehler(aufbau, ssh_fehler({SshFehler::Art::HostschluesselAbgelehnt, {}, {}})));
  if (aufbau.abgebrochen()) return std::unexpected(getrennt());

  ssh_meldung_senden(kanal, meldung::Status{text_nach_sprache("Anmelden …", "Signing in …")});
  AnmeldeDaten a = anmeldedaten(daten, benutzer);
  auto ok = ssh_anmelden(s.get(), a, [&](const meldung::Abfrage& abfrage) -> std::optional<std::vector<std::string>> {
    auto antwort = z.rueckfragen.stellen(id, [&] { ssh_meldung_senden(kanal, abfrage); }, frist);
    if (!antwort) return std::nullopt;
    // The answer may hold either a yes/no or a list of texts; a yes/no that arrives for this
    // question is treated like no answer.
    if (auto* texte = std::get_if<std::optional<std::vector<std::string>>>(&*antwort)) return *texte;
    return std::nullopt;
  });
  // Wiped before the result is looked at, so that success and failure both clear these copies.
  wischen(a.passwort);
  wischen(a.schluessel);
  wischen(a.passphrase);
  if (!ok) return std::unexpected(aufbau_fehler(aufbau, ok.error()));
  if (aufbau.abgebrochen()) return std::unexpected(getrennt());
  return s;
}

// Registers our set-up under the id; an older one still running there stops.
std::shared_ptr<SshAufbau> aufbau_eintragen(SshZustand& z, const std::string& id) {
  auto neu = std::make_shared<SshAufbau>();
  std::shared_ptr<SshAufbau> alt;
  {
    std::lock_guard lock(z.aufbauten_mutex);
    alt = std::exchange(z.aufbauten[id], neu);
  }
  // Aborted after the lock is released, so the list of set-ups isn't blocked meanwhile. The entry
  // is null when no set-up was running under the id.
  if (alt) alt->abbrechen();
  return neu;
}

void aufbau_austragen(SshZustand& z, const std::string& id, const SshAufbau* eigener) {
  std::lock_guard lock(z.aufbauten_mutex);
  // The pointer comparison protects a newer set-up: if one has replaced ours under the same id,
  // its entry stays.
  if (auto it = z.aufbauten.find(id); it != z.aufbauten.end() && it->second.get() == eigener) z.aufbauten.erase(it);
}

// Takes out every tunnel of the record and stops its listener.
void tunnel_stoppen(SshSitzung& s) {
  // The table is swapped out under the lock and the tunnels are stopped outside it. A second call
  // finds an empty table and does nothing.
  std::map<std::uint16_t, LaufenderTunnel> tunnel;
  {
    std::lock_guard lock(s.tunnel_mutex);
    tunnel.swap(s.tunnel);
  }
  for (auto& [port, t] : tunnel)
    if (t.abbrechen) t.abbrechen();
}

// The end of a session on request, once its record is out of the registry:
// tunnels, shell channel, connection, and "Verbindung getrennt." to the page.
void abbauen(SshSitzung& s) {
  tunnel_stoppen(s);
  s.verbindung->trennen(text_nach_sprache("Verbindung getrennt.", "Disconnected."));
}

std::vector<std::string> schluessel_von(std::mutex& m, const auto& karte) {
  // A copy of the ids, because ending a session locks the same mutex again, which would deadlock
  // if the lock were held while looping.
  std::vector<std::string> ids;
  std::lock_guard lock(m);
  for (const auto& [id, _] : karte) ids.push_back(id);
  return ids;
}

}  // namespace

bool eigene_sitzung_austragen(SshZustand& z, const std::string& id, const SshSitzung* eigene) {
  // Lives outside the locked block, so if this is the last reference the session is destroyed
  // after the registry lock is released. `eigene` is only compared and never dereferenced.
  std::shared_ptr<SshSitzung> raus;
  {
    std::lock_guard lock(z.sitzungen_mutex);
    auto it = z.sitzungen.find(id);
    if (it == z.sitzungen.end() || it->second.get() != eigene) return false;
    raus = std::move(it->second);
    z.sitzungen.erase(it);
    tunnel_stoppen(*raus);  // registry lock before the tunnel table
  }
  return true;
}

std::expected<void, ApiFehler> ssh_sitzung_aufbauen(const std::shared_ptr<SshZustand>& zustand, const std::string& id,
                                                    SshVerbindungsdaten daten, std::optional<std::string> bleibend,
                                                    framework::KanalRef kanal, std::uint32_t cols, std::uint32_t rows) {
  SshZustand& z = *zustand;
  if (!sitzungs_id_gueltig(id)) return std::unexpected(ApiFehler::other("Ungültige Sitzung.", "Invalid session."));
  if (bleibend && !sitzungsname_gueltig(*bleibend))
    return std::unexpected(ApiFehler::other("Ungültiger Sitzungsname.", "Invalid session name."));

  // Whatever still runs under the id ends first, as a disconnect would end it.
  ssh_sitzung_beenden(z, id);
  // Must follow the call above, which would otherwise abort this very set-up.
  const std::shared_ptr<SshAufbau> aufbau = aufbau_eintragen(z, id);
  // Takes the entry out on every way out of the function, success included.
  struct Austragen {
    SshZustand& z;
    const std::string& id;
    const SshAufbau* a;
    ~Austragen() { aufbau_austragen(z, id, a); }
  } austragen{z, id, aufbau.get()};

  {
    // Saved without the gateway access, and after the ending above, which erases the parameters of
    // the id. They stay saved when a later step fails.
    SshVerbindungsdaten kopie = daten;
    kopie.gateway.reset();
    std::lock_guard lock(z.verbindungsdaten_mutex);
    z.verbindungsdaten.insert_or_assign(id, std::move(kopie));
  }
  const std::optional<std::string> host = host_lesen(daten.host);
  if (!host)
    return std::unexpected(ApiFehler::other("Bitte eine gültige Adresse angeben.", "Please enter a valid address."));
  const std::string benutzer(leerraum::unicode_trimmen(daten.benutzer));
  if (benutzer.empty())
    return std::unexpected(ApiFehler::other("Bitte einen Benutzernamen angeben.", "Please enter a user name."));
  const std::uint16_t port = daten.port == 0 ? 22 : daten.port;

  auto transport = transport_oeffnen(z, *host, port, daten.gateway, kanal);
  if (!transport) return std::unexpected(aufbau_fehler(*aufbau, transport.error()));
  // Closes the socket if the abort check below returns; after that the descriptor goes back into
  // the transport, from which anmelden takes it at once.
  Fd transport_fd(transport->fd);  // ours until the session holder takes it
  if (aufbau->abgebrochen()) return std::unexpected(getrennt());
  transport->fd = transport_fd.freigeben();
  auto s = anmelden(z, *aufbau, id, *transport, *host, port, benutzer, daten, kanal);
  if (!s) return std::unexpected(s.error());

  auto shell = shell_oeffnen(s->get(), bleibend, cols, rows);
  if (!shell) return std::unexpected(aufbau_fehler(*aufbau, shell.error()));

  // The socket closes after the session is freed, the gateway's connection after it.
  struct Transport {
    std::shared_ptr<void> gateway;
    Fd socket;
  };
  // Releasing the session below discards its deleter, and with it the duty to close the socket.
  // The descriptor therefore moves here first and leaves -1 behind, so it has one owner
  // throughout.
  auto halter = std::make_shared<Transport>(std::move(transport->halter), Fd(std::exchange(s->get_deleter().fd, -1)));
  auto sitzung = std::make_shared<SshSitzung>();
  sitzung->kanal = kanal;
  sitzung->verbindung = std::make_shared<SshVerbindung>(
      s->release(), shell->release(), std::move(halter), kanal,
      VerbindungsEinstellungen{.keepalive = keepalive_frist(), .keepalive_offen = 4, .frist = verbinden_frist()});
  std::shared_ptr<SshSitzung> ersetzt;
  {
    std::lock_guard lock(z.sitzungen_mutex);
    // The check has to sit under the registry lock. ssh_sitzung_beenden aborts the set-up first
    // and takes this lock later: either the abort is seen here and nothing is registered, or the
    // record is already in place when the ending looks for it.
    if (aufbau->abgebrochen()) return std::unexpected(getrennt());
    ersetzt = std::exchange(z.sitzungen[id], sitzung);
  }
  // Another set-up for the same id may have registered in the meantime; its session is ended
  // outside the lock.
  if (ersetzt) abbauen(*ersetzt);
  // Sent before the reader starts, so the page hears of the connection before any output of the
  // shell.
  ssh_meldung_senden(kanal, meldung::Verbunden{});
  // The callback holds the state weakly and the session only as a raw pointer for comparison. A
  // shared pointer to the session would form a cycle with the connection it owns.
  sitzung->verbindung->starten([w = std::weak_ptr(zustand), id, eigene = sitzung.get()] {
    if (auto z = w.lock()) eigene_sitzung_austragen(*z, id, eigene);
  });
  return {};
}

void ssh_sitzung_beenden(SshZustand& z, const std::string& id) {
  std::shared_ptr<SshAufbau> aufbau;
  {
    std::lock_guard lock(z.aufbauten_mutex);
    if (auto it = z.aufbauten.find(id); it != z.aufbauten.end()) aufbau = it->second;
  }
  // Comes before the question is withdrawn, so that a set-up waiting for an answer finds itself
  // aborted and reports a disconnect instead of a refused host key.
  if (aufbau) aufbau->abbrechen();
  z.rueckfragen.zurueckziehen(id);
  {
    std::lock_guard lock(z.verbindungsdaten_mutex);
    z.verbindungsdaten.erase(id);
  }
  std::shared_ptr<SshSitzung> s;
  {
    std::lock_guard lock(z.sitzungen_mutex);
    auto it = z.sitzungen.find(id);
    // Without a record there is nothing to tear down, so repeated calls and unknown ids end here
    // quietly.
    if (it == z.sitzungen.end()) return;
    s = std::move(it->second);
    z.sitzungen.erase(it);
  }
  abbauen(*s);
}

void ssh_alle_beenden(SshZustand& z) {
  std::vector<std::string> ids = schluessel_von(z.sitzungen_mutex, z.sitzungen);
  // An id can be in both tables while a new connect is running; sessions a, b and set-ups b, c
  // give a, b, c, each ended once.
  for (auto& id : schluessel_von(z.aufbauten_mutex, z.aufbauten))
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(std::move(id));
  for (const auto& id : ids) ssh_sitzung_beenden(z, id);
}

std::expected<void, ApiFehler> ssh_eingabe(SshZustand& z, const std::string& id, std::string_view daten) {
  auto s = ssh_sitzung_holen(z, id);
  if (!s) return std::unexpected(s.error());
  // The shared pointer keeps the record alive during the call, even if another thread removes it
  // from the registry. ssh_groesse relies on the same.
  return (*s)->verbindung->eingabe(daten);
}

std::expected<void, ApiFehler> ssh_groesse(SshZustand& z, const std::string& id, std::uint32_t cols,
                                           std::uint32_t rows) {
  auto s = ssh_sitzung_holen(z, id);
  if (!s) return std::unexpected(s.error());
  return (*s)->verbindung->groesse(cols, rows);
}

std::expected<std::pair<std::shared_ptr<SshSitzung>, std::shared_ptr<SftpClient>>, ApiFehler> sftp_sitzung(
    SshZustand& z, const std::string& id) {
  auto s = ssh_sitzung_holen(z, id);
  if (!s) return std::unexpected(s.error());
  // The connection is only looked at when the slot is empty.
  auto client = (*s)->sftp.holen([v = (*s)->verbindung]() -> std::expected<std::unique_ptr<SftpClient>, ApiFehler> {
    // Runs under the slot's lock, so other callers of this session wait until the channel is open
    // or has failed. A failure leaves the slot empty, and the next use tries again.
    if (!v) return std::unexpected(verbindung_unterbrochen());
    auto k = v->kanal_oeffnen(sftp_subsystem_anfordern);
    if (!k) return std::unexpected(k.error());
    return sftp_starten(std::move(*k), std::chrono::seconds(30));
  });
  if (!client) return std::unexpected(client.error());
  // Handing out both keeps the session record alive for as long as the caller works with its
  // client.
  return std::pair{*s, *client};
}

}  // namespace kv::ssh
