/*
 * Lets one process per data folder own an abstract Unix socket and passes later starts on to it.
 * beanspruchen either binds the name and returns the listener, or connects as a client, sends its
 * Uebergabe and waits for a one-byte receipt. On the owner's side annehmen yields an Empfang,
 * whose lesen is called as data arrives until it reports Fertig or Verworfen. The sender's
 * shutdown marks the end of a message, so there is no length field.
 */
#include "platform/einzelinstanz.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>

#include <openssl/sha.h>

#include "util/hex.hpp"

namespace kv::platform {

namespace {

// Limits what lesen collects from one peer, as the bytes stay in memory until the peer has
// finished.
constexpr std::size_t MAX_NACHRICHT = 1 << 20;

sockaddr_un adresse(const std::string& name, socklen_t& laenge) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  a.sun_path[0] = '\0';
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  // The length is part of an abstract name: passing the full structure size would make the
  // trailing zeros count too. The name must fit in sun_path after the leading NUL.
  laenge = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool alles_senden(int fd, const std::string& daten) {
  std::size_t gesendet = 0;
  while (gesendet < daten.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, daten.data() + gesendet, daten.size() - gesendet, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    gesendet += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string instanz_name(const std::filesystem::path& datenordner) {
  // Normalising lets /a/./b and /a/b lead to the same instance. The hash keeps the name short
  // whatever the path's length: 12 bytes make 24 hex digits.
  const std::string p = datenordner.lexically_normal().string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(p.data()), p.size(), digest);
  return "ch.korvane.download-" + hex::kodieren(std::span<const std::uint8_t>(digest, 12));
}

std::expected<std::optional<Einzelinstanz>, std::string> Einzelinstanz::beanspruchen(
    const std::filesystem::path& datenordner, const Uebergabe& meine) {
  socklen_t laenge = 0;
  const sockaddr_un a = adresse(instanz_name(datenordner), laenge);
  // An instance that is ending still holds the name for a moment; it drops a
  // hand-over without answering. Then the name is tried again (at most about
  // ten seconds); an instance that lives but does not answer is an error.
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Each round needs a new socket, as the previous one was closed. It stays blocking while it
    // may act as a client and becomes non-blocking only as the listener.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), laenge) == 0) {
      if (::listen(fd, 8) != 0) {
        std::string fehler = std::strerror(errno);
        ::close(fd);
        return std::unexpected(fehler);
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      return std::optional<Einzelinstanz>(Einzelinstanz(fd));
    }
    if (errno != EADDRINUSE) {
      std::string fehler = std::strerror(errno);
      ::close(fd);
      return std::unexpected(fehler);
    }
    // Another instance holds the name: hand over and let the caller end.
    bool verworfen = false;
    // The failed bind left the socket without a name, so it can still be used to connect.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), laenge) != 0) {
      const int fehlernummer = errno;
      ::close(fd);
      // ECONNREFUSED means that nobody listens under the name: the owner has just gone, or has
      // bound it but not yet called listen.
      if (fehlernummer != ECONNREFUSED || std::chrono::steady_clock::now() >= frist)
        return std::unexpected("the running instance does not answer: " + std::string(std::strerror(fehlernummer)));
      verworfen = true;
    } else {
      bool ok = alles_senden(fd, uebergabe_kodieren(meine));
      ::shutdown(fd, SHUT_WR);
      char quittung = 0;
      pollfd p{fd, POLLIN, 0};
      // Waits at most five seconds for the receipt. Silence for that long is reported at once and
      // not retried, since verworfen stays false.
      if (ok && ::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::recv(fd, &quittung, 1, 0);
        if (n == 1) {
          ::close(fd);
          return std::optional<Einzelinstanz>();
        }
        // Closed without a word: the instance ended before it read the hand-over.
        verworfen = n == 0 || errno == ECONNRESET;
      }
      ::close(fd);
      if (!verworfen || std::chrono::steady_clock::now() >= frist)
        return std::unexpected(std::string("the running instance did not take the hand-over"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Einzelinstanz::~Einzelinstanz() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Empfang> Einzelinstanz::annehmen() {
  for (;;) {
    // The flags are given here because on Linux an accepted socket does not inherit O_NONBLOCK
    // from the listener, and lesen relies on it.
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return std::nullopt;
    ucred wer{};
    socklen_t l = sizeof wer;
    // A peer of another user is closed and the loop goes on to the next one, so it does not hide a
    // valid connection queued behind it.
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &wer, &l) == 0 && wer.uid == ::getuid()) return Empfang(c);
    ::close(c);
  }
}

Empfang::~Empfang() {
  if (fd_ >= 0) ::close(fd_);
}

Empfang::Stand Empfang::lesen() {
  char puffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, puffer, sizeof puffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // What has arrived stays in daten_, and the next call continues from there.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Stand::Offen;
    if (n < 0) return Stand::Verworfen;
    if (n == 0) break;
    daten_.append(puffer, static_cast<std::size_t>(n));
    if (daten_.size() > MAX_NACHRICHT) return Stand::Verworfen;
  }
  // Decoding waits for the end of the stream, because a NUL ends a field and not the message. Only
  // a decoded hand-over gets the receipt.
  auto u = uebergabe_dekodieren(daten_);
  if (!u) return Stand::Verworfen;
  uebergabe_ = std::move(*u);
  ::send(fd_, "1", 1, MSG_NOSIGNAL);
  return Stand::Fertig;
}

// Folder /a with the arguments x and an empty one becomes /a NUL x NUL NUL, so empty arguments
// survive.
std::string uebergabe_kodieren(const Uebergabe& u) {
  std::string out = u.ordner;
  out.push_back('\0');
  for (const auto& a : u.args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

std::optional<Uebergabe> uebergabe_dekodieren(std::string_view daten) {
  // With a NUL as the last byte, the find below succeeds for each field and ende is never npos.
  if (daten.empty() || daten.back() != '\0') return std::nullopt;
  Uebergabe u;
  bool erstes = true;
  for (std::size_t start = 0; start < daten.size();) {
    const std::size_t ende = daten.find('\0', start);
    std::string feld(daten.substr(start, ende - start));
    if (erstes)
      u.ordner = std::move(feld);
    else
      u.args.push_back(std::move(feld));
    erstes = false;
    start = ende + 1;
  }
  return u;
}

}  // namespace kv::platform
