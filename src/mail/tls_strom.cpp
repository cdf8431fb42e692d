/*
 * Carries bytes over a TCP connection, first in the clear and, once tls_beginnen has succeeded,
 * through OpenSSL with the server's certificate checked. oeffnen does both steps in a row, while
 * oeffnen_klar leaves the stream plain so that a protocol can talk before it switches to TLS. The
 * connections share one configured context, and each holds its own reference to it. Reads and
 * writes turn their time limit into a fixed end point and wait in warten when the socket is not
 * ready. After schliessen they fail at once.
 */
#include "mail/tls_strom.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "util/tcp.hpp"
#include "util/test_umgebung.hpp"

namespace kv::mail {

namespace {

using Uhr = std::chrono::steady_clock;

// Bytes one read from the socket may take in (beyond a record's size).
constexpr std::size_t kLeseVorrat = 64 * 1024;

// Takes the oldest entry of this thread's OpenSSL error queue and drops the rest, so that later
// calls do not find stale entries. The queue is empty afterwards, so anything else that depends on
// it must be asked first.
std::string openssl_grund() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown TLS error";
  char puffer[256];
  ERR_error_string_n(e, puffer, sizeof puffer);
  ERR_clear_error();
  return puffer;
}

// The copy supplies the terminating NUL inet_pton needs, and 16 bytes hold an address of either
// family. IPv6 is recognised without brackets only.
bool ip_literal(std::string_view host) {
  std::string h(host);
  unsigned char a[16];
  return ::inet_pton(AF_INET, h.c_str(), a) == 1 || ::inet_pton(AF_INET6, h.c_str(), a) == 1;
}

// On success the caller owns the returned reference. On failure the half-built context is freed by
// scheitern, whose argument is evaluated first, so the OpenSSL reason is read before the free.
std::expected<SSL_CTX*, std::string> tls_kontext_bauen(const std::string& extra) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return std::unexpected(openssl_grund());
  auto scheitern = [&](std::string grund) -> std::expected<SSL_CTX*, std::string> {
    SSL_CTX_free(ctx);
    return std::unexpected(std::move(grund));
  };
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
    return scheitern(openssl_grund());
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  // Only this file and the extra CA fill the store; OpenSSL's default certificate paths are not
  // loaded.
  if (X509_STORE_load_file(store, std::string(kMailWurzelDatei).c_str()) != 1)
    return scheitern("root certificates " + std::string(kMailWurzelDatei) + ": " + openssl_grund());
  // The extra file adds to the roots and does not replace them. If it is named but cannot be
  // loaded, the whole context fails instead of going on without it.
  if (!extra.empty() && X509_STORE_load_file(store, extra.c_str()) != 1)
    return scheitern(std::string(kMailCaVariable) + " " + extra + ": " + openssl_grund());
  // With SSL_VERIFY_PEER a client handshake fails as soon as the certificate chain or the expected
  // name does not check out.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Servers send long answers in many small records: reading ahead takes in
  // whatever has arrived with one system call instead of two per record.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, kLeseVorrat);
  // A peer that closes without close_notify counts as a closed connection.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

// The extra CA file as it stands now: its name and what stat says of it, so a
// file replaced under the same name counts as another one.
struct CaStand {
  std::string pfad;
  dev_t geraet = 0;
  ino_t knoten = 0;
  off_t groesse = 0;
  timespec geaendert{};
  bool operator==(const CaStand& b) const {
    return pfad == b.pfad && geraet == b.geraet && knoten == b.knoten && groesse == b.groesse &&
           geaendert.tv_sec == b.geaendert.tv_sec && geaendert.tv_nsec == b.geaendert.tv_nsec;
  }
};

// Without the setting the path stays empty and the state compares equal each time. If stat fails,
// the path is kept with zeros, so a file that was loaded and then removed counts as changed, and
// the next connection fails on loading it instead of using the old context.
CaStand ca_stand_jetzt() {
  CaStand c;
  if (auto extra = test_einstellung(std::string(kMailCaVariable).c_str())) {
    c.pfad = std::move(*extra);
    struct stat st {};
    if (::stat(c.pfad.c_str(), &st) == 0) {
      c.geraet = st.st_dev;
      c.knoten = st.st_ino;
      c.groesse = st.st_size;
      c.geaendert = st.st_mtim;
    }
  }
  return c;
}

// Loading the whole root list costs more than the rest of a connection, so
// the configured context is built once and shared by every connection (an
// SSL_CTX is reference counted and safe to use from several threads once it
// is set up). A changed extra CA builds a new one; connections still open
// keep their reference to the old one.
std::expected<SSL_CTX*, std::string> tls_kontext_geteilt() {
  static std::mutex sperre;
  static SSL_CTX* geteilt = nullptr;
  static CaStand stand;
  // Taken before the file is loaded: if the file is replaced in between, the remembered state is
  // the older one and the next call builds again.
  CaStand jetzt = ca_stand_jetzt();
  // Held during the build too, so threads that arrive together build the context once.
  std::lock_guard halt(sperre);
  if (!geteilt || !(stand == jetzt)) {
    auto neu = tls_kontext_bauen(jetzt.pfad);
    // A failed build leaves the old context and its state in place, so the next call compares
    // again and retries.
    if (!neu) return neu;
    // Gives up only the reference held here; the context itself goes when its last connection
    // does.
    if (geteilt) SSL_CTX_free(geteilt);
    geteilt = *neu;
    stand = std::move(jetzt);
  }
  // The caller's own reference, to be released with SSL_CTX_free. It is taken under the lock,
  // since another thread could otherwise swap and free the context before it is counted.
  SSL_CTX_up_ref(geteilt);
  return geteilt;
}

using tcp::adresse_verbinden;

// Every resolved address in turn, all of them within one deadline.
std::expected<int, std::string> tcp_verbinden(std::string_view host, std::uint16_t port, std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  addrinfo hinweis{};
  hinweis.ai_family = AF_UNSPEC;
  hinweis.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  const std::string h(host), p = std::to_string(port);
  // For EAI_SYSTEM the real reason is in errno; gai_strerror would only say "system error".
  if (int r = ::getaddrinfo(h.c_str(), p.c_str(), &hinweis, &liste); r != 0)
    return std::unexpected(std::string(r == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(r)));
  std::expected<int, std::string> ergebnis = std::unexpected(std::string("no address"));
  for (addrinfo* a = liste; a; a = a->ai_next) {
    ergebnis = adresse_verbinden(*a, bis);
    // Stops at the first address that connects or when the time is used up. If the first address
    // takes 50 of 60 s, the next has 10 s left. When none connects, the error of the last one
    // tried is returned.
    if (ergebnis || Uhr::now() >= bis) break;
  }
  ::freeaddrinfo(liste);
  return ergebnis;
}

// The verification result comes first because it names the certificate's fault, where the error
// queue has only a general failure. errno means something here only because the caller sets it to
// 0 before SSL_connect.
std::string handshake_grund(SSL* ssl, int r) {
  if (long v = SSL_get_verify_result(ssl); v != X509_V_OK)
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(v);
  int e = SSL_get_error(ssl, r);
  if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
    return errno != 0 ? std::strerror(errno) : "connection closed during the handshake";
  if (e == SSL_ERROR_ZERO_RETURN) return "connection closed during the handshake";
  return openssl_grund();
}

// Holds SIGPIPE back on this thread while a write runs, so a peer that
// closed the connection gives EPIPE instead of ending the process.
class OhneSigpipe {
 public:
  OhneSigpipe() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    // Noted before blocking, so the destructor can tell a SIGPIPE that was already waiting from
    // one raised by the write.
    sigpending(&vorher_offen_);
    pthread_sigmask(SIG_BLOCK, &s, &alt_);
  }
  ~OhneSigpipe() {
    if (!sigismember(&vorher_offen_, SIGPIPE)) {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGPIPE);
      timespec null{0, 0};
      // Takes the signal raised meanwhile without waiting (timeout 0). Left pending, it would be
      // delivered as soon as the old mask is back, so this must come before the mask is restored.
      while (sigtimedwait(&s, nullptr, &null) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &alt_, nullptr);
  }
  OhneSigpipe(const OhneSigpipe&) = delete;
  OhneSigpipe& operator=(const OhneSigpipe&) = delete;

 private:
  sigset_t alt_{};
  sigset_t vorher_offen_{};
};

}  // namespace

// Accepts IP addresses and ASCII DNS names with labels of 1 to 63 characters and 253 in all; the
// underscore is allowed too. One final dot is ignored: "mail.example.org." passes, "a..b" fails at
// its second dot, and "." is empty after the cut and fails.
bool tls_servername_gueltig(std::string_view host) {
  if (ip_literal(host)) return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool erlaubt = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!erlaubt || ++label > 63) return false;
  }
  // Catches a name that still ends in a dot after one was removed, such as "a..".
  return label > 0;
}

std::expected<std::unique_ptr<TlsStrom>, TlsOeffnenFehler> TlsStrom::oeffnen_klar(std::string_view host,
                                                                                  std::uint16_t port,
                                                                                  std::chrono::milliseconds frist) {
  using S = TlsOeffnenFehler::Schritt;
  ERR_clear_error();
  auto ctx = tls_kontext_geteilt();
  if (!ctx) return std::unexpected(TlsOeffnenFehler{S::Konfiguration, ctx.error()});
  auto fd = tcp_verbinden(host, port, frist);
  // Until the TlsStrom exists, each failure has to give back the context reference itself, and
  // after connecting the socket as well.
  if (!fd) {
    SSL_CTX_free(*ctx);
    return std::unexpected(TlsOeffnenFehler{S::Verbindung, fd.error()});
  }
  // Comes after connecting, so a malformed name that does not resolve is reported as a connection
  // fault, not as a host fault.
  if (!tls_servername_gueltig(host)) {
    ::close(*fd);
    SSL_CTX_free(*ctx);
    return std::unexpected(TlsOeffnenFehler{S::Host, "invalid dns name"});
  }
  return std::unique_ptr<TlsStrom>(new TlsStrom(*fd, *ctx, nullptr, std::string(host)));
}

std::expected<void, TlsOeffnenFehler> TlsStrom::tls_beginnen(std::chrono::milliseconds frist) {
  using S = TlsOeffnenFehler::Schritt;
  // Works once per connection: a failed handshake leaves ssl_ set, so a second try is refused and
  // the caller has to open a new connection.
  if (ssl_ || fd_ < 0) return std::unexpected(TlsOeffnenFehler{S::Konfiguration, "connection not plain"});
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return std::unexpected(TlsOeffnenFehler{S::Konfiguration, openssl_grund()});
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // Refuses wildcards that are only part of a label, such as "w*.example.org"; "*.example.org"
  // still matches one label.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP address is matched against the certificate's IP entries and sent without SNI, which
  // carries only DNS names. For a name, SNI lets the server pick its certificate and SSL_set1_host
  // ties the check to that name; without it a valid certificate for any other host would pass.
  const bool gesetzt = ip_literal(host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1
                                         : SSL_set_tlsext_host_name(ssl_, host_.c_str()) == 1 &&
                                               SSL_set1_host(ssl_, host_.c_str()) == 1;
  if (!gesetzt || SSL_set_fd(ssl_, fd_) != 1) return std::unexpected(TlsOeffnenFehler{S::Konfiguration, openssl_grund()});
  // One end point for the whole handshake, however many round trips it takes.
  const auto bis = Uhr::now() + frist;
  OhneSigpipe still;
  for (;;) {
    // SSL_get_error also looks at the error queue, and the fault texts at errno, so leftovers from
    // earlier calls must be gone before each try.
    ERR_clear_error();
    errno = 0;
    int r = SSL_connect(ssl_);
    if (r == 1) break;
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (auto w = warten(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, bis); !w)
        return std::unexpected(TlsOeffnenFehler{S::Handshake, w.error().ursache});
      continue;
    }
    return std::unexpected(TlsOeffnenFehler{S::Handshake, handshake_grund(ssl_, r)});
  }
  // Asks once more after the handshake and also insists that a certificate was presented at all.
  if (SSL_get_verify_result(ssl_) != X509_V_OK || !SSL_get0_peer_certificate(ssl_))
    return std::unexpected(TlsOeffnenFehler{S::Handshake, "certificate not verified"});
  return {};
}

std::expected<std::unique_ptr<TlsStrom>, TlsOeffnenFehler> TlsStrom::oeffnen(std::string_view host, std::uint16_t port,
                                                                             std::chrono::milliseconds frist) {
  auto strom = oeffnen_klar(host, port, frist);
  if (!strom) return strom;
  // frist covers connecting only; the handshake has its own limit of 60 s. If it fails, the
  // destructor of strom closes the socket.
  if (auto t = (*strom)->tls_beginnen(std::chrono::seconds(60)); !t) return std::unexpected(t.error());
  return strom;
}

TlsStrom::~TlsStrom() {
  // Must come first, because the closing message needs both ssl_ and the open socket.
  schliessen();
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
}

// May be called repeatedly: fd_ is -1 after the first time, which also makes lesen, schreiben and
// tls_beginnen refuse.
void TlsStrom::schliessen() {
  if (fd_ < 0) return;
  // SSL_shutdown is an error before the handshake has finished, so such a connection is just
  // closed. The single call sends close_notify and does not wait for the server's.
  if (ssl_ && SSL_is_init_finished(ssl_)) {
    OhneSigpipe still;
    SSL_shutdown(ssl_);
  }
  ERR_clear_error();
  ::close(fd_);
  fd_ = -1;
}

std::expected<void, StromFehler> TlsStrom::warten(int ereignis, Uhr::time_point bis) {
  for (;;) {
    // Worked out anew on each turn, so an interrupted poll does not extend the limit. The cast
    // cuts to whole milliseconds, so a rest of 0.9 ms already counts as timed out.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0) return std::unexpected(StromFehler{StromFehler::Art::Zeitueberschreitung, "timed out"});
    pollfd p{fd_, static_cast<short>(ereignis), 0};
    int r = ::poll(&p, 1, static_cast<int>(rest));
    // Error and hang-up events also land here; the read or write that follows reports the actual
    // fault.
    if (r > 0) return {};
    if (r < 0 && errno != EINTR) return std::unexpected(StromFehler{StromFehler::Art::Fehler, std::strerror(errno)});
  }
}

// No value means that nothing is broken and the caller may wait and try again. An empty error
// queue with errno 0 is taken as a close by the server, which relies on both being cleared before
// the read.
std::optional<StromFehler> TlsStrom::lesefehler(int e) {
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return std::nullopt;
  if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
    return StromFehler{StromFehler::Art::Geschlossen, "connection closed by the server"};
  if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return StromFehler{StromFehler::Art::Fehler, std::strerror(errno)};
  return StromFehler{StromFehler::Art::Fehler, openssl_grund()};
}

// Returns as soon as some bytes are there and does not wait for n. Data and failure are not mixed:
// a fault met after the first bytes is kept in aufgeschoben_ and comes back from the next call.
std::expected<std::size_t, StromFehler> TlsStrom::lesen(void* puffer, std::size_t n, std::chrono::milliseconds frist) {
  if (fd_ < 0) return std::unexpected(StromFehler{StromFehler::Art::Fehler, "connection closed"});
  if (aufgeschoben_) {
    StromFehler f = std::move(*aufgeschoben_);
    // A moved-from optional still holds a value, so without the reset the same fault would be
    // reported again on each call.
    aufgeschoben_.reset();
    return std::unexpected(std::move(f));
  }
  const auto bis = Uhr::now() + frist;
  if (!ssl_) return klar_lesen(puffer, n, bis);
  OhneSigpipe still;  // a read may send an alert
  auto* ziel = static_cast<char*>(puffer);
  std::size_t gelesen = 0;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int, so one call asks for at most 1 MiB.
    int r = SSL_read(ssl_, ziel + gelesen, static_cast<int>(std::min<std::size_t>(n - gelesen, 1 << 20)));
    if (r > 0) {
      // Whatever the TLS layer already holds comes along, so a long answer
      // sent in small records takes few calls.
      gelesen += static_cast<std::size_t>(r);
      // SSL_has_pending also counts bytes that are not decrypted yet. If they form only part of a
      // record, the next SSL_read wants more input, and the branch below returns what has been
      // collected instead of waiting.
      if (gelesen < n && SSL_has_pending(ssl_) == 1) continue;
      return gelesen;
    }
    const int e = SSL_get_error(ssl_, r);
    auto f = lesefehler(e);
    if (gelesen > 0) {
      // The bytes read so far count; a failure waits for the next call.
      aufgeschoben_ = std::move(f);
      ERR_clear_error();
      return gelesen;
    }
    if (f) return std::unexpected(std::move(*f));
    // Only the two waiting states get here. TLS may have to write during a read, so the direction
    // comes from OpenSSL and not from the method.
    if (auto w = warten(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, bis); !w)
      return std::unexpected(w.error());
  }
}

// Sends all n bytes or fails; after a failure the caller cannot tell how many have gone out. The
// limit is for the whole block and is looked at only when the socket is not ready.
std::expected<void, StromFehler> TlsStrom::schreiben(const void* daten, std::size_t n, std::chrono::milliseconds frist) {
  if (fd_ < 0) return std::unexpected(StromFehler{StromFehler::Art::Fehler, "connection closed"});
  const auto bis = Uhr::now() + frist;
  if (!ssl_) return klar_schreiben(daten, n, bis);
  OhneSigpipe still;
  const auto* p = static_cast<const unsigned char*>(daten);
  while (n > 0) {
    ERR_clear_error();
    errno = 0;
    // After a wait OpenSSL expects the same data and length again, which holds because p and n
    // change only on success. A block of 2.5 MiB goes out in calls of 1, 1 and 0.5 MiB.
    int r = SSL_write(ssl_, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
    if (r > 0) {
      p += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (auto w = warten(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, bis); !w) return std::unexpected(w.error());
      continue;
    }
    if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
      return std::unexpected(StromFehler{StromFehler::Art::Fehler, errno ? std::strerror(errno) : "connection closed"});
    return std::unexpected(StromFehler{StromFehler::Art::Fehler, openssl_grund()});
  }
  return {};
}

// Tries recv first and polls only when nothing is there. A close by the server gives the same
// fault as on the TLS path, so callers need not know which one is in use.
std::expected<std::size_t, StromFehler> TlsStrom::klar_lesen(void* puffer, std::size_t n, Uhr::time_point bis) {
  for (;;) {
    ssize_t r = ::recv(fd_, puffer, n, 0);
    if (r > 0) return static_cast<std::size_t>(r);
    if (r == 0) return std::unexpected(StromFehler{StromFehler::Art::Geschlossen, "connection closed by the server"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(StromFehler{StromFehler::Art::Fehler, std::strerror(errno)});
    if (auto w = warten(POLLIN, bis); !w) return std::unexpected(w.error());
  }
}

std::expected<void, StromFehler> TlsStrom::klar_schreiben(const void* daten, std::size_t n, Uhr::time_point bis) {
  const auto* p = static_cast<const char*>(daten);
  while (n > 0) {
    // MSG_NOSIGNAL does for the plain socket what OhneSigpipe does for TLS: a closed peer gives
    // EPIPE. send may take only part of the data, so the loop moves on by r.
    ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (r > 0) {
      p += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return std::unexpected(StromFehler{StromFehler::Art::Fehler, std::strerror(errno)});
    if (auto w = warten(POLLOUT, bis); !w) return std::unexpected(w.error());
  }
  return {};
}

}  // namespace kv::mail
