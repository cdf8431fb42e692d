/*
 * Opens listening sockets that only this machine can reach, reads back the port a socket got and
 * builds small HTML replies. Socket failures come back as the system's error text.
 */
#include "net/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kv::net {

std::expected<Fd, std::string> loopback_lauschen(std::uint16_t port, bool wiederverwenden, bool nicht_blockierend) {
  // Close-on-exec keeps programs started later, such as a player, from inheriting the socket.
  Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nicht_blockierend ? SOCK_NONBLOCK : 0), 0)};
  if (!s.gueltig()) return std::unexpected(std::string(std::strerror(errno)));
  if (wiederverwenden) {
    int ja = 1;
    if (::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja) != 0)
      return std::unexpected(std::string(std::strerror(errno)));
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which lokaler_port can then tell.
  a.sin_port = htons(port);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.get(), SOMAXCONN) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return s;
}

std::expected<std::uint16_t, std::string> lokaler_port(int fd) {
  // sockaddr_storage has room for either address family; the family the system fills in decides
  // how the port is read.
  sockaddr_storage a{};
  socklen_t laenge = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &laenge) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return std::unexpected(std::string(std::strerror(EAFNOSUPPORT)));
}

std::string html_antwort(std::string_view status, std::string_view koerper) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // The length is counted in bytes, as HTTP demands, so an "ä" in UTF-8 adds two.
  out += std::to_string(koerper.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += koerper;
  return out;
}

}  // namespace kv::net
