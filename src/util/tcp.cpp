/*
 * Opens a non-blocking socket, starts the connection and polls until it is settled or the deadline
 * passes. On success the caller owns the descriptor; failures after its creation close it.
 */
#include "util/tcp.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::tcp {

std::expected<int, std::string> adresse_verbinden(const addrinfo& a, std::chrono::steady_clock::time_point bis) {
  int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  auto scheitern = [&](std::string grund) -> std::expected<int, std::string> {
    ::close(fd);
    return std::unexpected(std::move(grund));
  };
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return fd;
  // An interrupted connect carries on in the background, so it is waited for like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return scheitern(std::strerror(errno));
  for (;;) {
    // Recomputed each round so that interruptions don't extend the wait; less than a millisecond
    // left truncates to 0 and counts as expired.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now()).count();
    if (rest <= 0) return scheitern("timed out");
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(rest));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return scheitern(std::strerror(errno));
    if (r == 0) continue;
    // A failed connect also wakes the poll; SO_ERROR tells the two apart.
    int fehler = 0;
    socklen_t laenge = sizeof fehler;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &fehler, &laenge) != 0) return scheitern(std::strerror(errno));
    if (fehler != 0) return scheitern(std::strerror(fehler));
    return fd;
  }
}

}  // namespace kv::tcp
