#include "platform/einzelinstanz.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "util/hex.hpp"

namespace kv::platform {

namespace {

constexpr std::size_t MAX_NACHRICHT = 1 << 20;

sockaddr_un adresse(const std::string& name, socklen_t& laenge) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  a.sun_path[0] = '\0';
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  laenge = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool alles_senden(int fd, const std::string& daten) {
  std::size_t gesendet = 0;
  while (gesendet < daten.size()) {
    ssize_t n = ::send(fd, daten.data() + gesendet, daten.size() - gesendet, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    gesendet += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string instanz_name(const std::filesystem::path& datenordner) {
  const std::string p = datenordner.lexically_normal().string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(p.data()), p.size(), digest);
  return "ch.korvane.download-" + hex::kodieren(std::span<const std::uint8_t>(digest, 12));
}

std::expected<std::optional<Einzelinstanz>, std::string> Einzelinstanz::beanspruchen(
    const std::filesystem::path& datenordner, const Uebergabe& meine) {
  socklen_t laenge = 0;
  const sockaddr_un a = adresse(instanz_name(datenordner), laenge);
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
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), laenge) != 0) {
    std::string fehler = std::strerror(errno);
    ::close(fd);
    return std::unexpected("the running instance does not answer: " + fehler);
  }
  const std::string nachricht = nlohmann::json{{"ordner", meine.ordner}, {"args", meine.args}}.dump();
  bool ok = alles_senden(fd, nachricht);
  ::shutdown(fd, SHUT_WR);
  char quittung = 0;
  pollfd p{fd, POLLIN, 0};
  if (ok && ::poll(&p, 1, 5000) == 1) ok = ::recv(fd, &quittung, 1, 0) == 1;
  ::close(fd);
  if (!ok) return std::unexpected(std::string("the running instance did not take the hand-over"));
  return std::optional<Einzelinstanz>();
}

Einzelinstanz::~Einzelinstanz() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Uebergabe> Einzelinstanz::annehmen() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  // Only the same user may hand over.
  ucred wer{};
  socklen_t l = sizeof wer;
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &wer, &l) != 0 || wer.uid != ::getuid()) {
    ::close(c);
    return std::nullopt;
  }
  std::string daten;
  char puffer[4096];
  for (;;) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) break;
    ssize_t n = ::recv(c, puffer, sizeof puffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    daten.append(puffer, static_cast<std::size_t>(n));
    if (daten.size() > MAX_NACHRICHT) break;
  }
  ::send(c, "1", 1, MSG_NOSIGNAL);
  ::close(c);
  Uebergabe u;
  auto j = nlohmann::json::parse(daten, nullptr, false);
  if (j.is_object()) {
    if (j.contains("ordner") && j["ordner"].is_string()) u.ordner = j["ordner"].get<std::string>();
    if (j.contains("args") && j["args"].is_array())
      for (const auto& a : j["args"])
        if (a.is_string()) u.args.push_back(a.get<std::string>());
  }
  return u;
}

}  // namespace kv::platform
