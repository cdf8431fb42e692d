#pragma once
// Helpers of the Click'n'Load tests: raw connections to the receiver on
// 127.0.0.1:9666, curl as the browser, and encrypted link lists made with
// the openssl program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dienst_hilfen.hpp"

namespace kvcnl {

namespace fs = std::filesystem;

// A connection to the receiver.
class Verbindung {
 public:
  Verbindung() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9666);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verbunden_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Verbindung() { ::close(fd_); }
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;

  bool verbunden() const { return verbunden_; }
  // Sends the bytes; a write the receiver refused is not an error here.
  void senden(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void schreiben_beenden() { ::shutdown(fd_, SHUT_WR); }
  // Everything the receiver sends until it closes (a minute at most).
  std::string alles_lesen() {
    std::string out;
    char puffer[16384];
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < ende) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, puffer, sizeof puffer, 0);
      if (n <= 0) return out;
      out.append(puffer, static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "the receiver did not close the connection";
    return out;
  }

 private:
  int fd_;
  bool verbunden_ = false;
};

// One whole request and the receiver's whole reply.
inline std::string roh(std::string_view anfrage) {
  Verbindung v;
  EXPECT_TRUE(v.verbunden()) << "nothing listens on 127.0.0.1:9666";
  v.senden(anfrage);
  return v.alles_lesen();
}

inline std::string post(const std::string& pfad, const std::string& koerper, const std::string& kopf = "") {
  return "POST " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1:9666\r\n" + kopf +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(koerper.size()) +
         "\r\n\r\n" + koerper;
}

inline std::string antwort(std::string_view koerper) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(koerper.size()) + "\r\nConnection: close\r\n\r\n" + std::string(koerper);
}

inline std::string datei_lesen(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// curl as the browser: the reply as received (status line, headers, body).
inline std::string curl(const fs::path& ordner, std::vector<std::string> args) {
  const fs::path aus = ordner / "curl-antwort";
  fs::remove(aus);
  std::vector<std::string> aufruf = {"curl", "-s", "-i", "-H", "Expect:", "-o", aus.string()};
  aufruf.insert(aufruf.end(), args.begin(), args.end());
  EXPECT_EQ(kvtest::PrivateSitzung::lauf(aufruf, {}), 0) << "curl " << args.back();
  return datei_lesen(aus);
}

// The text encrypted as a Click'n'Load page does it: AES-128-CBC with the key
// as IV, NULs up to whole blocks, Base64 on one line.
inline std::string verschluesseln(const fs::path& ordner, std::string text, const std::string& schluessel_hex) {
  text.append((16 - text.size() % 16) % 16, '\0');
  const fs::path ein = ordner / "klartext", aus = ordner / "crypted";
  std::ofstream(ein, std::ios::binary) << text;
  EXPECT_EQ(kvtest::PrivateSitzung::lauf({"openssl", "enc", "-aes-128-cbc", "-nopad", "-K", schluessel_hex, "-iv",
                                          schluessel_hex, "-base64", "-A", "-in", ein.string(), "-out", aus.string()},
                                         {}),
            0)
      << "openssl enc failed; install it with: apt-get install openssl";
  return datei_lesen(aus);
}

// Waits until the receiver answers (a program that started it in the
// background).
inline bool antwortet(std::chrono::seconds max) {
  for (auto ende = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < ende;) {
    Verbindung v;
    if (v.verbunden()) {
      v.senden("GET /jdcheck.js HTTP/1.1\r\n\r\n");
      if (!v.alles_lesen().empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace kvcnl
