#pragma once
// What the tunnel tests and benchmarks use on the local side: a web server
// (python3 -m http.server) on a free loopback port as the server's page,
// plain HTTP requests over IPv4 or IPv6 loopback, and checks whether a
// loopback port is free.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dienst_hilfen.hpp"
#include "nginx_peer.hpp"
#include "testing/hilfen.hpp"
#include "util/fd.hpp"

namespace kvtest {

// The same web server without its request log and with room for many
// connections waiting to be taken (its own listen queue holds five), for
// measurements.
inline constexpr const char* HTTP_ZIEL_FUER_MESSUNGEN =
    "import functools,http.server,sys\n"
    "class H(http.server.SimpleHTTPRequestHandler):\n"
    " def log_message(self,*a): pass\n"
    "class S(http.server.ThreadingHTTPServer):\n"
    " request_queue_size=1024\n"
    "S(('127.0.0.1',int(sys.argv[2])),functools.partial(H,directory=sys.argv[1])).serve_forever()\n";

// python3's web server for a folder on a free loopback port; killed with the
// test process.
class HttpZiel {
 public:
  explicit HttpZiel(const std::filesystem::path& ordner, bool fuer_messungen = false)
      : port_(kv::testing::freier_port()) {
    std::vector<std::string> args{"/usr/bin/setpriv", "--pdeathsig", "KILL", "python3"};
    if (fuer_messungen)
      args.insert(args.end(), {"-c", HTTP_ZIEL_FUER_MESSUNGEN, ordner.string(), std::to_string(port_)});
    else
      args.insert(args.end(), {"-m", "http.server", "--bind", "127.0.0.1", "--directory", ordner.string(), std::to_string(port_)});
    kind_ = std::make_unique<Kind>(args, Umgebung{}, false);
    for (int i = 0; i < 200 && !port_offen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_offen(port_)) << "python3 -m http.server did not start; install it with: apt-get install python3";
  }
  ~HttpZiel() { stoppen(); }
  int port() const { return port_; }
  void stoppen() {
    if (!kind_) return;
    ::kill(kind_->pid(), SIGKILL);
    kind_->warten();
    kind_.reset();
  }

 private:
  int port_ = 0;
  std::unique_ptr<Kind> kind_;
};

// A TCP connection to the loopback port (AF_INET or AF_INET6); invalid when
// refused.
inline kv::Fd loopback_verbinden(int familie, int port) {
  kv::Fd s(::socket(familie, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int rc = -1;
  if (familie == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  return rc == 0 ? std::move(s) : kv::Fd();
}

inline bool alles_senden(int fd, std::string_view t) {
  while (!t.empty()) {
    const ssize_t n = ::send(fd, t.data(), t.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    t.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it closes, or until `frist` has passed
// without a byte (then with "<timeout>" at the end). At most `max` bytes.
inline std::string bis_zum_ende(int fd, std::chrono::milliseconds frist = std::chrono::seconds(30),
                                std::size_t max = std::string::npos) {
  std::string aus;
  char puffer[65536];
  while (aus.size() < max) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(frist.count())) <= 0) return aus + "<timeout>";
    const std::size_t n_max = std::min(sizeof puffer, max - aus.size());
    const ssize_t n = ::recv(fd, puffer, n_max, 0);
    if (n <= 0) break;
    aus.append(puffer, static_cast<std::size_t>(n));
  }
  return aus;
}

inline std::string get_anfrage(const std::string& pfad) { return "GET " + pfad + " HTTP/1.0\r\nHost: localhost\r\n\r\n"; }

// The whole answer to a GET of the path; "<refused>" when nothing listens.
inline std::string http_holen(int familie, int port, const std::string& pfad) {
  kv::Fd s = loopback_verbinden(familie, port);
  if (!s.gueltig()) return "<refused>";
  if (!alles_senden(s.get(), get_anfrage(pfad))) return "<send failed>";
  return bis_zum_ende(s.get());
}

// The body of an answer (after the empty line), or the whole text when it has none.
inline std::string http_koerper(const std::string& antwort) {
  const auto ende = antwort.find("\r\n\r\n");
  return ende == std::string::npos ? antwort : antwort.substr(ende + 4);
}

// True when a listening socket on the loopback address of the family can
// take the port.
inline bool port_frei(int familie, int port) {
  kv::Fd s(::socket(familie, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int ja = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
  if (familie == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s.get(), 1) == 0;
  }
  ::setsockopt(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, &ja, sizeof ja);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<std::uint16_t>(port));
  a.sin6_addr = in6addr_loopback;
  return ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s.get(), 1) == 0;
}

}  // namespace kvtest
