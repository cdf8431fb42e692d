#pragma once
// The service's container gateway for tests: a WebSocket server over TLS on
// loopback that checks an upgrade's account headers and then pumps the
// binary messages to and from a TCP port on loopback (an sshd of the test).
// Put it on the fake service's origin with `nginx_ort()` as an extra location
// block of kvtest::Nginx.
//
// An upgrade is accepted when it carries "Authorization: Bearer <token>", an
// "X-KV-Geraet" header (an empty value too) and "X-KV-CT: <container>";
// otherwise the answer is 401, 400 or 404 in that order of checks.
// `antwort` replaces the answer to every upgrade: a status, or stumm to read
// the request and never answer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_dienst.hpp"

namespace kvfake {

// One upgrade request: its target and its headers in the order received.
struct GatewayAufruf {
  std::string ziel;
  std::vector<std::pair<std::string, std::string>> kopf;
};

class GatewayBruecke {
 public:
  static constexpr int stumm = -1;

  GatewayBruecke(const Zertifikate& z, int ziel_port, std::string token, std::string container);
  ~GatewayBruecke();
  GatewayBruecke(const GatewayBruecke&) = delete;
  GatewayBruecke& operator=(const GatewayBruecke&) = delete;

  int port() const;
  // The location block that passes the gateway path with its upgrade on.
  std::string nginx_ort() const;
  // 0: check and pump as usual; a status or stumm: every later upgrade.
  void antwort(int status);
  // Cuts every pumped connection at once (no Close message).
  void alle_trennen();
  // The token and container that later upgrades must carry.
  void erwarten(std::string token, std::string container);
  std::vector<GatewayAufruf> aufrufe() const;

  struct Innen;  // opaque; public for the connections

 private:
  std::unique_ptr<Innen> innen_;
};

}  // namespace kvfake
