#pragma once
// The one HTTP client of the program, over libcurl: user agent, connection and
// read time-outs, TCP keep-alive, pooled connections, https only (also for
// redirects), an optional extra trusted CA, bounded whole-body replies and
// streamed bodies (ranges, one callback per received piece, cancellation
// through a stop token). Errors are the HTTP layer's text.
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/types.h>

namespace kv::http {

// Header lines in order; names of received headers are lower case.
using Kopfzeilen = std::vector<std::pair<std::string, std::string>>;

struct ClientKonfig {
  std::string user_agent;  // empty: none sent
  std::chrono::milliseconds verbindung{std::chrono::seconds(15)};
  // Longest wait for the next piece of a reply (headers or body); none: no limit.
  std::optional<std::chrono::milliseconds> lesen = std::chrono::seconds(60);
  std::chrono::seconds keepalive_leerlauf{15};
  std::chrono::seconds keepalive_intervall{15};
  bool nur_https = true;
  std::optional<std::string> ca_datei;  // a PEM file whose certificates are trusted in addition
  long max_weiterleitungen = 10;  // 0: redirects are not followed but answered as they are
};

// A request body read in pieces from a source of known length. lesen fills
// the front of the buffer it is given and answers how many bytes it wrote
// (0: the source has ended), or a text why it cannot read. Exactly laenge
// bytes go out: a source that ends early fails the exchange.
struct KoerperQuelle {
  std::uint64_t laenge = 0;
  std::function<std::expected<std::size_t, std::string>(std::span<char>)> lesen;
  // Back to the first byte, so that a body begun on a kept-alive connection
  // the server had just closed can be sent again on a fresh one. Empty or
  // false: the source cannot start over and such a send fails.
  std::function<bool()> zurueck;
};

// The URL's path goes out as given: dot segments ("." and "..") are not
// resolved by the client. A header with an empty value is sent empty.
// POST, PATCH, DELETE and other methods without koerper send no body and no
// content type of their own.
struct Anfrage {
  std::string methode = "GET";
  std::string url;
  Kopfzeilen kopf;
  std::optional<std::string> koerper;
  std::optional<KoerperQuelle> quelle;                // replaces koerper when set (not for GET or HEAD)
  std::optional<std::string> bereich;                 // Range header value, e.g. "bytes=0-1023"
  std::optional<std::chrono::milliseconds> zeitlimit;  // the whole exchange, body included
  // Replaces the client's longest wait for the next piece for this request.
  std::optional<std::chrono::milliseconds> lesen;
  std::size_t max_koerper = 16u << 20;                // whole-body reads only
};

struct Kopf {
  long status = 0;
  Kopfzeilen kopf;
  // The first value of a header (name compared without case), if any.
  std::optional<std::string> wert(std::string_view name) const;
  // Content-Length as a number, when announced.
  std::optional<std::uint64_t> laenge() const;
};

// A reply read whole. When the exchange broke off after the status arrived
// (time-out, too large, connection lost), the reply is still returned and
// koerper_fehler says why the body is incomplete; zu_gross is set when the
// body was larger than the request's max_koerper.
struct Antwort : Kopf {
  std::string koerper;
  std::optional<std::string> koerper_fehler;
  bool zu_gross = false;
};

// What a streamed request does with the reply: kopf is called once with the
// final status and headers (false stops before any body is read); stueck once
// per received piece (false stops).
struct Strom {
  std::function<bool(const Kopf&)> kopf;
  std::function<bool(std::span<const char>)> stueck;
};

struct StromErgebnis {
  Kopf kopf;
  bool angehalten = false;  // a callback stopped the transfer
};

// True for a header value of visible ASCII and tab only.
bool kopfwert_gueltig(std::string_view wert);

// Percent-encodes a query value.
std::string url_kodieren(std::string_view wert);

// The certificates a client with this extra CA file trusts (libcurl's default
// CA file and folder, the file's certificates, the client's chain rules), as
// a new store the caller owns: for TLS connections made beside the client.
std::expected<X509_STORE*, std::string> vertrauen_laden(const std::optional<std::string>& ca_datei);

class Client {
 public:
  // Fails with the HTTP layer's text when the client cannot be set up.
  static std::expected<Client, std::string> bauen(ClientKonfig konfig);

  // Sends and reads the whole body (at most max_koerper bytes). The error is
  // a failure before the reply's status arrived.
  std::expected<Antwort, std::string> senden(const Anfrage& anfrage, std::stop_token stop = {}) const;

  // Sends and streams the body through the callbacks. The error is a failure
  // of the exchange (before or during the body); a stop through the callbacks
  // or the stop token is not an error unless the stop token asked for it.
  std::expected<StromErgebnis, std::string> streamen(const Anfrage& anfrage, const Strom& strom,
                                                     std::stop_token stop = {}) const;

  const ClientKonfig& konfig() const;

 struct Innen;  // opaque; public for the transfer callbacks

 private:
  explicit Client(std::shared_ptr<Innen> innen) : innen_(std::move(innen)) {}
  std::shared_ptr<Innen> innen_;
};

}  // namespace kv::http
