#pragma once
// A loopback listener that never accepts, its queue filled by other
// connections: the kernel drops further SYNs, so a connect to it waits like
// one to a host that drops packets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace kv::testing {

struct VollerLauscher {
  int lauscher = -1;
  std::uint16_t port = 0;
  std::vector<int> fueller;
  VollerLauscher() {
    lauscher = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(lauscher, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(::listen(lauscher, 0), 0);
    EXPECT_EQ(::getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &n), 0);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 8; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fueller.push_back(fd);
    }
  }
  ~VollerLauscher() {
    for (int fd : fueller) ::close(fd);
    if (lauscher >= 0) ::close(lauscher);
  }
  VollerLauscher(const VollerLauscher&) = delete;
  VollerLauscher& operator=(const VollerLauscher&) = delete;
};

}  // namespace kv::testing
