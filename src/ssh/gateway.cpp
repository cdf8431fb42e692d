/*
 * Opens a WebSocket over TLS and couples it to a socket pair that a byte-stream client can use.
 * Address and header values are checked first; then resolution, connection, TLS and upgrade run as
 * a chain of callbacks on the caller's thread. Only after that does a separate thread drive the
 * same io_context. From then on the pump's blocking calls post each WebSocket operation to that
 * thread and wait on a GatewayErgebnis for its completion, so the stream is never used by two
 * threads at once. Teardown goes pump first, then the thread, then a socket nobody took.
 */
#include "ssh/gateway.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "api/dienst_basis.hpp"
#include "http/http.hpp"
#include "ssh/ws_strom.hpp"
#include "util/url.hpp"

namespace kv::ssh {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using WsVerbindung = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::expected<GatewayAdresse, std::string> gateway_adresse_lesen(std::string_view url) {
  auto u = url::parsen(url);
  if (!u) return std::unexpected("not an absolute URL");
  if (u->schema != "wss") return std::unexpected("the scheme must be wss, not " + u->schema);
  if (u->host.empty()) return std::unexpected("no host");
  GatewayAdresse a;
  a.autoritaet = u->host;
  a.host = u->host;
  // The resolver and the certificate check need the bare address, while autoritaet keeps the
  // brackets: "[::1]" has 5 characters, so substr(1, 3) leaves "::1".
  if (a.host.starts_with('[')) a.host = a.host.substr(1, a.host.size() - 2);
  if (!u->port.empty()) {
    a.port = static_cast<std::uint16_t>(std::stoul(u->port));  // the parser keeps 0 to 65535
    a.autoritaet += ":" + u->port;
  }
  a.ziel = u->pfad.empty() ? "/" : u->pfad;
  // With an empty path the query still follows a slash: the query b=1 gives "/?b=1".
  if (u->abfrage) a.ziel += "?" + *u->abfrage;
  return a;
}

bool kopf_wert_erlaubt(std::string_view wert) {
  for (char c : wert) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, fall below 0x20 and be
    // refused. Refusing CR and LF keeps a value from ending its header line and starting another.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// The waiting side of one operation run on the connection's thread.
template <class T>
struct GatewayErgebnis {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> wert;

  void setzen(T w) {
    std::lock_guard lock(mutex);
    wert = std::move(w);
    cv.notify_all();
  }
  // Moves the value out, so it is called once per result. The predicate also covers a result that
  // was set before the wait began.
  T warten() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return wert.has_value(); });
    return std::move(*wert);
  }
  // Leaves the value in place, so warten can still follow, whether or not the time ran out.
  bool warten_hoechstens(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, d, [this] { return wert.has_value(); });
  }
};

namespace {

// How long the closing handshake may take before the connection is cut.
constexpr auto CLOSE_FRIST = std::chrono::seconds(2);

// A client context that trusts the store (taken over) and checks the peer.
net::ssl::context tls_kontext(X509_STORE* vertrauen) {
  net::ssl::context k(net::ssl::context::tls_client);
  SSL_CTX_set_cert_store(k.native_handle(), vertrauen);
  SSL_CTX_set_min_proto_version(k.native_handle(), TLS1_2_VERSION);
  k.set_verify_mode(net::ssl::verify_peer);
  return k;
}

// Errors that mean the connection is over rather than broken. Closing the socket locally shows up
// as operation_aborted or bad_descriptor; stream_truncated is a peer that dropped TCP without
// ending TLS.
bool beendet(const beast::error_code& ec) {
  return ec == net::error::eof || ec == net::error::operation_aborted || ec == net::error::bad_descriptor ||
         ec == net::error::not_connected || ec == net::ssl::error::stream_truncated;
}

}  // namespace

// Serves the pump as both source and sink. The member order matters: ws refers to ioc and tls, so
// it is built after them and destroyed before them.
struct GatewayVerbindung::Innen final : NachrichtenQuelle, NachrichtenSenke {
  explicit Innen(X509_STORE* vertrauen) : tls(tls_kontext(vertrauen)), ws(ioc, tls) {}

  net::io_context ioc;
  net::ssl::context tls;
  WsVerbindung ws;
  beast::flat_buffer empfangen;
  // Keeps run() from returning while no operation is pending.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> arbeit;
  std::thread faden;
  // The client's end of the pair; -1 before it exists and after it was handed over, and then the
  // destructor leaves it alone.
  int ssh_fd = -1;
  std::unique_ptr<StromPumpe> pumpe;

  ~Innen() override {
    // The pump goes first because its calls wait for results that only faden delivers. After that
    // the cut and the released work guard let run() finish, so join returns. When establishment
    // failed, faden was never started and there is nothing to stop.
    pumpe.reset();
    if (faden.joinable()) {
      abbrechen();
      arbeit.reset();
      faden.join();
    }
    if (ssh_fd >= 0) ::close(ssh_fd);
  }

  // Cuts the connection: every operation in flight ends.
  void abbrechen() {
    // Posted because the stream belongs to the context's thread; closing there makes pending
    // operations complete with an error, which releases whoever waits for them.
    net::post(ioc, [this] { beast::get_lowest_layer(ws).close(); });
  }

  // The socket pair and the pump over the established connection.
  std::expected<void, std::string> pumpe_starten() {
    int paar[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar) != 0) return std::unexpected(std::strerror(errno));
    ssh_fd = paar[0];
    // The run() of the establishment ended for lack of work and left the context stopped; without
    // restart the next run() would return at once. The work guard must likewise exist before the
    // thread starts, as nothing is queued yet.
    ioc.restart();
    arbeit.emplace(ioc.get_executor());
    faden = std::thread([this] { ioc.run(); });
    pumpe = std::make_unique<StromPumpe>(paar[1], *this, *this, [this] { abbrechen(); });
    return {};
  }

  // Blocks until one whole message, a close or an error has arrived. It must not be called on
  // faden, which has to complete the read. The handler shares ownership of the result, so it can
  // still finish setting it while the waiting side returns.
  WsEingang naechste() override {
    auto e = std::make_shared<GatewayErgebnis<WsEingang>>();
    net::post(ioc, [this, e] {
      ws.async_read(empfangen, [this, e](beast::error_code ec, std::size_t) { e->setzen(eingang(ec)); });
    });
    return e->warten();
  }

  WsEingang eingang(const beast::error_code& ec) {
    using A = WsEingang::Art;
    WsEingang e;
    if (!ec) {
      e.art = ws.got_binary() ? A::Binaer : A::Text;
      if (e.art == A::Binaer) e.daten = beast::buffers_to_string(empfangen.data());
      // Text messages are dropped here too; left in the buffer, their bytes would be delivered in
      // front of the next binary message.
      empfangen.consume(empfangen.size());
    } else if (ec == websocket::error::closed) {
      e.art = A::Schliessen;
      const websocket::close_reason& r = ws.reason();
      // A peer may close without a code; then there is no reason to pass on and the text stays
      // empty.
      if (r.code != websocket::close_code::none) e.text = std::string(r.reason.data(), r.reason.size());
    } else if (beendet(ec)) {
      e.art = A::Ende;
    } else {
      e.art = A::Fehler;
      e.text = ec.message();
    }
    return e;
  }

  std::expected<void, std::string> binaer_senden(std::span<const char> daten) override {
    auto e = std::make_shared<GatewayErgebnis<beast::error_code>>();
    // The span is captured without copying its bytes. That holds because the wait below ends only
    // when the write has completed, so the caller's buffer outlives the operation.
    net::post(ioc, [this, e, daten] {
      ws.async_write(net::buffer(daten.data(), daten.size()),
                     [e](beast::error_code ec, std::size_t) { e->setzen(ec); });
    });
    if (auto ec = e->warten()) return std::unexpected(ec.message());
    return {};
  }

  // Tries an orderly close and falls back to cutting the connection. A stream that is no longer
  // open reports success at once.
  void schliessen() override {
    auto e = std::make_shared<GatewayErgebnis<beast::error_code>>();
    net::post(ioc, [this, e] {
      if (!ws.is_open()) return e->setzen({});
      ws.async_close(websocket::close_reason{}, [e](beast::error_code ec) { e->setzen(ec); });
    });
    if (e->warten_hoechstens(CLOSE_FRIST)) return;
    abbrechen();
    // The cut makes the pending close complete with an error. Waiting for it once more ensures
    // that the operation is over when this returns.
    e->warten();
  }
};

namespace {

// The request's headers in the gateway's order: Host, Connection, Upgrade,
// Sec-WebSocket-Version, Sec-WebSocket-Key, then the account's three.
void kopf_ordnen(websocket::request_type& anfrage, const Geheim& bearer, const ContainerZugang& z) {
  namespace http = beast::http;
  // Copied before the field is erased, since the request only returns a view. The value must stay
  // the one Beast generated, because Beast checks the server's Sec-WebSocket-Accept against it.
  const std::string schluessel(anfrage[http::field::sec_websocket_key]);
  for (http::field f : {http::field::connection, http::field::upgrade, http::field::sec_websocket_version,
                        http::field::sec_websocket_key})
    anfrage.erase(f);
  anfrage.set(http::field::connection, "Upgrade");
  anfrage.set(http::field::upgrade, "websocket");
  anfrage.set(http::field::sec_websocket_version, "13");
  anfrage.set(http::field::sec_websocket_key, schluessel);
  anfrage.set(http::field::authorization, bearer.text());
  anfrage.set("X-KV-Geraet", z.geraet);
  anfrage.set("X-KV-CT", z.container);
}

ApiFehler nicht_erreichbar(const beast::error_code& ec) {
  return fehler_mit_ursache("Gateway nicht erreichbar:", "Gateway not reachable:", ec.message());
}

ApiFehler zeit_abgelaufen() {
  return ApiFehler::other("Das Container-Gateway antwortet nicht (Zeitüberschreitung).",
                          "The container gateway doesn't respond (timeout).");
}

// A status without a text of its own is shown as a number: 502 gives "Gateway refuses (HTTP
// 502).".
ApiFehler abgelehnt(unsigned status) {
  if (status == 401)
    return ApiFehler::other("Nicht angemeldet – bitte im Programm neu anmelden.",
                            "Not signed in – please sign in again in the program.");
  if (status == 403)
    return ApiFehler::other("Für den Container ist die 2-Faktor-Anmeldung nötig oder er ist nicht freigeschaltet.",
                            "The container needs two-factor sign-in or is not enabled.");
  const std::string s = std::to_string(status);
  return ApiFehler::other("Gateway lehnt ab (HTTP " + s + ").", "Gateway refuses (HTTP " + s + ").");
}

// Resolution, TCP, TLS and the upgrade as one chain of operations on the
// connection's context, run on the caller's thread; a timer cuts it at the
// deadline.
class Aufbau {
 public:
  // Address and access data are held by reference and must outlive this object; the bearer value
  // is a copy of its own, which the decorator refers to.
  Aufbau(GatewayVerbindung::Innen& in, const GatewayAdresse& a, const ContainerZugang& z)
      : in_(in), a_(a), z_(z), bearer_("Bearer " + z.token.text()), aufloeser_(in.ioc), uhr_(in.ioc) {}

  std::expected<void, ApiFehler> laufen(std::chrono::milliseconds frist) {
    uhr_.expires_after(frist);
    uhr_.async_wait([this](beast::error_code ec) {
      // An error here means the timer was cancelled because the chain has ended, so nothing may be
      // cut.
      if (ec) return;
      zeit_ab_ = true;
      // The chain is either resolving or using the socket, so cancelling both ends whichever step
      // is in flight.
      aufloeser_.cancel();
      beast::get_lowest_layer(in_.ws).close();
    });
    aufloeser_.async_resolve(a_.host, std::to_string(a_.port),
                             [this](beast::error_code ec, tcp::resolver::results_type r) { aufgeloest(ec, r); });
    // Returns when no handler is left, which needs both the end of the chain and the end of the
    // timer.
    in_.ioc.run();
    // The decorator refers to the token; it goes before the token does.
    in_.ws.set_option(websocket::stream_base::decorator([](websocket::request_type&) {}));
    // Checked before fehler_, because the cut step also reports an error of its own, and that
    // would hide the real cause.
    if (zeit_ab_) return std::unexpected(zeit_abgelaufen());
    if (fehler_) return std::unexpected(*fehler_);
    return {};
  }

 private:
  void scheitern(ApiFehler f) {
    // The first error is kept. Without the cancel below, run() would go on until the deadline even
    // though the outcome is settled.
    if (!fehler_) fehler_ = std::move(f);
    uhr_.cancel();
  }

  void aufgeloest(const beast::error_code& ec, const tcp::resolver::results_type& r) {
    if (ec) return scheitern(nicht_erreichbar(ec));
    beast::get_lowest_layer(in_.ws).async_connect(r, [this](beast::error_code ec, const tcp::endpoint&) {
      if (ec) return scheitern(nicht_erreichbar(ec));
      tls_beginnen();
    });
  }

  void tls_beginnen() {
    SSL* ssl = in_.ws.next_layer().native_handle();
    X509_VERIFY_PARAM* p = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(p, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    beast::error_code ip_fehler;
    net::ip::make_address(a_.host, ip_fehler);
    const bool ok = ip_fehler ? (SSL_set_tlsext_host_name(ssl, a_.host.c_str()) == 1 &&
                                 X509_VERIFY_PARAM_set1_host(p, a_.host.c_str(), a_.host.size()) == 1)
                              : X509_VERIFY_PARAM_set1_ip_asc(p, a_.host.c_str()) == 1;
    if (!ok) return scheitern(nicht_erreichbar(beast::error_code(net::error::invalid_argument)));
    in_.ws.next_layer().async_handshake(net::ssl::stream_base::client, [this](beast::error_code ec) {
      if (ec) return scheitern(nicht_erreichbar(ec));
      upgrade();
    });
  }

  void upgrade() {
    in_.ws.set_option(websocket::stream_base::decorator(
        [this](websocket::request_type& anfrage) { kopf_ordnen(anfrage, bearer_, z_); }));
    in_.ws.async_handshake(antwort_, a_.autoritaet, a_.ziel, [this](beast::error_code ec) {
      // Beast reports this when the server answered with something other than a valid switch of
      // protocols; the answer is then in antwort_, which is why its status can be read.
      if (ec == websocket::error::upgrade_declined) return scheitern(abgelehnt(antwort_.result_int()));
      if (ec) return scheitern(nicht_erreichbar(ec));
      // The last step of a successful chain; with the timer gone, run() in laufen returns.
      uhr_.cancel();
    });
  }

  GatewayVerbindung::Innen& in_;
  const GatewayAdresse& a_;
  const ContainerZugang& z_;
  Geheim bearer_;
  tcp::resolver aufloeser_;
  net::steady_timer uhr_;
  websocket::response_type antwort_;
  bool zeit_ab_ = false;
  std::optional<ApiFehler> fehler_;
};

}  // namespace

GatewayVerbindung::GatewayVerbindung(std::unique_ptr<Innen> innen) : innen_(std::move(innen)) {}
GatewayVerbindung::~GatewayVerbindung() = default;

// The exchange passes ownership on: a second call gives -1, and the destructor won't close a
// descriptor that the caller now owns.
int GatewayVerbindung::fd_abgeben() { return std::exchange(innen_->ssh_fd, -1); }

std::expected<std::unique_ptr<GatewayVerbindung>, ApiFehler> gateway_oeffnen(const ContainerZugang& z,
                                                                             std::chrono::milliseconds frist) {
  auto adresse = gateway_adresse_lesen(z.url);
  if (!adresse) return std::unexpected(ApiFehler::other("Gateway-Adresse: " + adresse.error()));
  if (!kopf_wert_erlaubt(z.token.text()) || !kopf_wert_erlaubt(z.geraet) || !kopf_wert_erlaubt(z.container))
    return std::unexpected(ApiFehler::other("Ungültige Kopfzeile.", "Invalid header."));

  auto vertrauen = http::vertrauen_laden(dienst_ca());
  if (!vertrauen) return std::unexpected(fehler_mit_ursache("Gateway nicht erreichbar:", "Gateway not reachable:",
                                                            vertrauen.error()));
  auto innen = std::make_unique<GatewayVerbindung::Innen>(*vertrauen);

  // The Aufbau object is a temporary that is gone after this statement, so its timer, resolver and
  // references end before the connection's thread starts.
  if (auto r = Aufbau(*innen, *adresse, z).laufen(frist); !r) return std::unexpected(r.error());
  // The SSH stream is arbitrary bytes, whereas text messages must be valid UTF-8. Without
  // automatic fragmenting, each write leaves as a single frame.
  innen->ws.binary(true);
  innen->ws.auto_fragment(false);
  if (auto r = innen->pumpe_starten(); !r)
    return std::unexpected(fehler_mit_ursache("Gateway nicht erreichbar:", "Gateway not reachable:", r.error()));
  return std::make_unique<GatewayVerbindung>(std::move(innen));
}

std::expected<SshTransport, ApiFehler> gateway_transport(const ContainerZugang& z, std::chrono::milliseconds frist) {
  auto g = gateway_oeffnen(z, frist);
  if (!g) return std::unexpected(std::move(g).error());
  // Taken before the next line moves the connection into the shared pointer.
  const int fd = (*g)->fd_abgeben();
  return SshTransport{fd, std::shared_ptr<GatewayVerbindung>(std::move(*g))};
}

}  // namespace kv::ssh
