#include "mail/tls_strom.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace kv::mail {
namespace {

// A loopback listener that never accepts, with its queue filled by other
// connections: the kernel drops further SYNs, so a connect waits like one
// to a host that drops packets.
struct VolleWarteschlange {
  int lauscher = -1;
  std::uint16_t port = 0;
  std::vector<int> fueller;
  VolleWarteschlange() {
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
  ~VolleWarteschlange() {
    for (int fd : fueller) ::close(fd);
    ::close(lauscher);
  }
};

TEST(TlsStrom, AConnectThatIsNeverAnsweredEndsAtItsDeadline) {
  VolleWarteschlange voll;
  for (bool mit_tls : {false, true}) {
    auto s = mit_tls ? TlsStrom::oeffnen("127.0.0.1", voll.port, std::chrono::milliseconds(300))
                     : TlsStrom::oeffnen_klar("127.0.0.1", voll.port, std::chrono::milliseconds(300));
    ASSERT_FALSE(s) << mit_tls;
    EXPECT_EQ(s.error().schritt, TlsOeffnenFehler::Schritt::Verbindung);
    EXPECT_EQ(s.error().ursache, "timed out");
  }
}

TEST(TlsStrom, AClosedPortIsRefusedAtOnce) {
  VolleWarteschlange frei;
  const std::uint16_t port = frei.port;
  ::close(frei.lauscher);
  frei.lauscher = -1;
  auto s = TlsStrom::oeffnen_klar("127.0.0.1", port, std::chrono::seconds(60));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().ursache, "Connection refused");
}

}  // namespace
}  // namespace kv::mail
