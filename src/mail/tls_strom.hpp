#pragma once
// A client TLS connection over TCP on OpenSSL: TLS 1.2 or 1.3 only, the
// server's chain checked against the built-in root list (plus the PEM file
// named by KORVANE_MAIL_CA) and its certificate against the host name or IP
// address. Verification cannot be switched off. Reads and writes after the
// handshake wait at most the time the caller gives.
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv::mail {

// Where opening the connection failed, with the cause (English, no secret).
struct TlsOeffnenFehler {
  enum class Schritt : std::uint8_t { Konfiguration, Verbindung, Host, Handshake };
  Schritt schritt = Schritt::Verbindung;
  std::string ursache;
};

// How a read or write ended when it moved no data.
struct StromFehler {
  enum class Art : std::uint8_t { Geschlossen, Zeitueberschreitung, Fehler };
  Art art = Art::Fehler;
  std::string ursache;
};

// The root list of the machine's Debian ca-certificates bundle and the extra
// CA of KORVANE_MAIL_CA, read for the first connection and kept for the
// following ones until KORVANE_MAIL_CA names another file or the file changes.
inline constexpr std::string_view kMailWurzelDatei = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr std::string_view kMailCaVariable = "KORVANE_MAIL_CA";

// True for a name the TLS layer accepts as server name: an IP address
// literal, or a DNS name of labels of letters, digits, "-" and "_" (1 to 63
// bytes each, at most 253 in all, one final dot allowed).
bool tls_servername_gueltig(std::string_view host);

class TlsStrom {
 public:
  // Steps in this order: configuration, TCP connection (every resolved
  // address in turn, all within `frist`; a peer that never answers fails
  // with "timed out"), host check, handshake (60 s).
  static std::expected<std::unique_ptr<TlsStrom>, TlsOeffnenFehler> oeffnen(std::string_view host, std::uint16_t port,
                                                                            std::chrono::milliseconds frist);
  // The same steps without the handshake: a plain connection whose TLS
  // starts later (STARTTLS); until then reads and writes are plain.
  static std::expected<std::unique_ptr<TlsStrom>, TlsOeffnenFehler> oeffnen_klar(std::string_view host,
                                                                                 std::uint16_t port,
                                                                                 std::chrono::milliseconds frist);
  // The handshake on a plain connection, verified as in oeffnen; waits at
  // most `frist` in all.
  std::expected<void, TlsOeffnenFehler> tls_beginnen(std::chrono::milliseconds frist);
  ~TlsStrom();
  TlsStrom(const TlsStrom&) = delete;
  TlsStrom& operator=(const TlsStrom&) = delete;

  // At least one byte (as many as have arrived, up to n), or why none came
  // within `frist`.
  std::expected<std::size_t, StromFehler> lesen(void* puffer, std::size_t n, std::chrono::milliseconds frist);
  // All n bytes, or why not.
  std::expected<void, StromFehler> schreiben(const void* daten, std::size_t n, std::chrono::milliseconds frist);
  // Sends close_notify (without waiting) and closes the socket.
  void schliessen();
  int fd() const { return fd_; }

 private:
  TlsStrom(int fd, SSL_CTX* ctx, SSL* ssl, std::string host) : fd_(fd), ctx_(ctx), ssl_(ssl), host_(std::move(host)) {}
  std::expected<void, StromFehler> warten(int ereignis, std::chrono::steady_clock::time_point bis);
  // Why a read that moved no data ended (e from SSL_get_error); none when it
  // only has to wait.
  std::optional<StromFehler> lesefehler(int e);
  std::expected<std::size_t, StromFehler> klar_lesen(void* puffer, std::size_t n, std::chrono::steady_clock::time_point bis);
  std::expected<void, StromFehler> klar_schreiben(const void* daten, std::size_t n,
                                                  std::chrono::steady_clock::time_point bis);
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string host_;
  std::optional<StromFehler> aufgeschoben_;  // a read's failure after it had moved data
};

}  // namespace kv::mail
