#pragma once
// The container gateway's transport: a WebSocket over TLS to the service,
// upgraded with the account's token, device header and container id, whose
// binary messages carry the SSH byte stream. The SSH library gets one end of
// a socket pair; a pump moves the bytes between it and the WebSocket.
//
// Use: `gateway_oeffnen`, then hand `fd_abgeben()` to libssh (SSH_OPTIONS_FD
// before ssh_connect; libssh never closes a socket it was given, so close it
// after ssh_free). Keep the `GatewayVerbindung` alive as long as
// the SSH session and destroy it after the session has been freed: that
// closes the WebSocket (a Close message, within a few seconds) and joins the
// pump. When the gateway ends the connection, libssh reads the end of its
// socket and reports a lost connection.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "ssh/zustand.hpp"

namespace kv::ssh {

// The parts of a gateway address that the connection needs.
struct GatewayAdresse {
  std::string host;       // without brackets for IPv6
  std::uint16_t port = 443;
  std::string autoritaet;  // "Host" header: host[:port] as written, without a user part
  std::string ziel;        // path and query, "/" when empty
  bool operator==(const GatewayAdresse&) const = default;
};

// A "wss://" address; otherwise why not (an English text of the parser).
std::expected<GatewayAdresse, std::string> gateway_adresse_lesen(std::string_view url);

// True when a header value has no control character (TAB is allowed).
bool kopf_wert_erlaubt(std::string_view wert);

class GatewayVerbindung {
 public:
  struct Innen;
  explicit GatewayVerbindung(std::unique_ptr<Innen> innen);
  ~GatewayVerbindung();  // closes the connection and joins the pump; bounded
  GatewayVerbindung(const GatewayVerbindung&) = delete;
  GatewayVerbindung& operator=(const GatewayVerbindung&) = delete;

  // The SSH side's socket, once; -1 afterwards. The caller owns it.
  int fd_abgeben();

 private:
  std::unique_ptr<Innen> innen_;
};

// Resolves, connects, verifies the gateway's certificate with the service's
// trusted certificates and upgrades, all within `frist`; the texts of a
// refused or failed establishment are the user's messages. The token never
// appears in a message.
std::expected<std::unique_ptr<GatewayVerbindung>, ApiFehler> gateway_oeffnen(const ContainerZugang& z,
                                                                             std::chrono::milliseconds frist);

// The gateway as the session's transport: its socket for libssh, the
// connection held for as long as the session lives.
std::expected<SshTransport, ApiFehler> gateway_transport(const ContainerZugang& z, std::chrono::milliseconds frist);

}  // namespace kv::ssh
