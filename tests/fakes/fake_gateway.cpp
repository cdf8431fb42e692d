/*
 * Takes TLS connections on a loopback port, reads one upgrade request from each and records it,
 * then refuses it, holds it open or pumps data between its WebSocket and a TCP port. An accept
 * loop gives each socket to a connection object, which runs handshake, request, checks and pumps
 * as a chain of handlers; the pending handlers keep it alive. One thread, started by the
 * constructor, runs all handlers. Calls from the test that touch shared settings take the mutex,
 * and those that close sockets are posted to that thread.
 */
#include "fake_gateway.hpp"

#include <array>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace kvfake {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct GatewayBruecke::Innen {
  // Declared first so that it is destroyed last: the listener needs it until its own end.
  net::io_context ioc;
  net::ssl::context tls{net::ssl::context::tls_server};
  tcp::acceptor lauscher{ioc};
  int ziel_port = 0;
  std::string token, container;
  std::thread faden;

  // Guards what the test's threads share with the handlers: recorded calls, prepared answer,
  // expected token and container. Handlers need no lock against each other, since one thread runs
  // them.
  mutable std::mutex mutex;
  std::vector<GatewayAufruf> aufrufe;
  int antwort = 0;
  // Connections that are open (pumping, or held without an answer).
  std::vector<std::shared_ptr<void>> offen;
  std::vector<std::function<void()>> trenner;

  void annehmen();
};

namespace {

// One connection of a client, from TLS to the end of its pump.
class Verbindung : public std::enable_shared_from_this<Verbindung> {
 public:
  Verbindung(tcp::socket s, GatewayBruecke::Innen& in)
      : in_(in), ws_(std::move(s), in.tls), ziel_(in.ioc) {}

  // Needs a shared_ptr owner, so it cannot run from the constructor. A failed handshake or read
  // starts no further handler, which drops the last reference and closes the socket.
  void starten() {
    auto selbst = shared_from_this();
    ws_.next_layer().async_handshake(net::ssl::stream_base::server, [selbst](beast::error_code ec) {
      if (ec) return;
      http::async_read(selbst->ws_.next_layer(), selbst->puffer_, selbst->anfrage_,
                       [selbst](beast::error_code ec, std::size_t) {
                         if (!ec) selbst->anfrage_pruefen();
                       });
    });
  }

  // Closes both sockets without a Close message or TLS shutdown. Pending reads and writes then end
  // with errors, so each pump may call this again.
  void trennen() {
    beast::get_lowest_layer(ws_).close();
    beast::error_code ec;
    ziel_.close(ec);
  }

 private:
  void anfrage_pruefen() {
    GatewayAufruf aufruf{std::string(anfrage_.target()), {}};
    for (const auto& f : anfrage_) aufruf.kopf.emplace_back(std::string(f.name_string()), std::string(f.value()));
    int status = 0;
    {
      std::lock_guard lock(in_.mutex);
      in_.aufrufe.push_back(aufruf);
      status = in_.antwort;
      // A weak reference, so the list does not keep finished connections alive.
      in_.trenner.push_back([w = weak_from_this()] {
        if (auto v = w.lock()) v->trennen();
      });
      // No handler is pending while the answer is withheld, so this reference alone keeps the
      // connection open.
      if (status == GatewayBruecke::stumm) in_.offen.push_back(shared_from_this());
    }
    if (status == GatewayBruecke::stumm) return;
    if (status == 0) status = pruefen();
    if (status != 0) return ablehnen(status);
    auto selbst = shared_from_this();
    ws_.binary(true);
    ws_.async_accept(anfrage_, [selbst](beast::error_code ec) {
      if (ec) return;
      // The target is dialled only after the upgrade succeeded: with nothing listening there, the
      // client sees an accepted WebSocket that is then cut.
      selbst->ziel_.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(selbst->in_.ziel_port)),
                                  [selbst](beast::error_code ec) {
                                    if (ec) return selbst->trennen();
                                    selbst->von_client();
                                    selbst->zum_client();
                                  });
    });
  }

  // Returns 0 to accept, else the status to refuse with. It locks the mutex itself, so the caller
  // must have released it. A missing header reads as empty, hence the find for the header whose
  // empty value counts.
  int pruefen() const {
    std::lock_guard lock(in_.mutex);
    if (anfrage_[http::field::authorization] != "Bearer " + in_.token) return 401;
    if (anfrage_.find("X-KV-Geraet") == anfrage_.end()) return 400;
    if (anfrage_["X-KV-CT"] != in_.container) return 404;
    return 0;
  }

  // Writes to the TLS layer, since no WebSocket exists yet. The response is shared with the
  // handler because it must outlive the asynchronous write.
  void ablehnen(int status) {
    auto antwort = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    antwort->set(http::field::content_type, "application/json");
    antwort->body() = R"({"error":"refused"})";
    antwort->keep_alive(false);
    antwort->prepare_payload();
    auto selbst = shared_from_this();
    http::async_write(ws_.next_layer(), *antwort, [selbst, antwort](beast::error_code, std::size_t) {
      selbst->ws_.next_layer().async_shutdown([selbst](beast::error_code) { selbst->trennen(); });
    });
  }

  // Binary messages of the client into the TCP connection.
  void von_client() {
    auto selbst = shared_from_this();
    ws_.async_read(nachricht_, [selbst](beast::error_code ec, std::size_t) {
      if (ec) return selbst->trennen();
      if (!selbst->ws_.got_binary()) {
        // Text messages are dropped; only binary ones reach the target.
        selbst->nachricht_.consume(selbst->nachricht_.size());
        return selbst->von_client();
      }
      net::async_write(selbst->ziel_, selbst->nachricht_.data(), [selbst](beast::error_code ec, std::size_t) {
        if (ec) return selbst->trennen();
        // Freed only now because the write was reading from this buffer. The next read starts
        // afterwards, which keeps the byte order and lets a slow target slow the client.
        selbst->nachricht_.consume(selbst->nachricht_.size());
        selbst->von_client();
      });
    });
  }

  // What the TCP side sends, as binary messages to the client.
  void zum_client() {
    auto selbst = shared_from_this();
    ziel_.async_read_some(net::buffer(rueck_), [selbst](beast::error_code ec, std::size_t n) {
      if (ec) {
        // The target's end reaches the client as a normal Close before the sockets go.
        return selbst->ws_.async_close(websocket::close_code::normal, [selbst](beast::error_code) { selbst->trennen(); });
      }
      // The next read waits for this write, as both use the same array. One message carries at
      // most 65536 bytes, so 100000 bytes from the target need at least two.
      selbst->ws_.async_write(net::buffer(selbst->rueck_.data(), n), [selbst](beast::error_code ec, std::size_t) {
        if (ec) return selbst->trennen();
        selbst->zum_client();
      });
    });
  }

  GatewayBruecke::Innen& in_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  tcp::socket ziel_;
  beast::flat_buffer puffer_, nachricht_;
  http::request<http::string_body> anfrage_;
  std::array<char, 65536> rueck_{};
};

}  // namespace

// Rearms itself after each connection. Closing the listener completes the accept with an error,
// which ends the loop.
void GatewayBruecke::Innen::annehmen() {
  lauscher.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec) return;
    std::make_shared<Verbindung>(std::move(s), *this)->starten();
    annehmen();
  });
}

GatewayBruecke::GatewayBruecke(const Zertifikate& z, int ziel_port, std::string token, std::string container)
    : innen_(std::make_unique<Innen>()) {
  innen_->ziel_port = ziel_port;
  innen_->token = std::move(token);
  innen_->container = std::move(container);
  innen_->tls.use_certificate_chain_file(z.zertifikat.string());
  innen_->tls.use_private_key_file(z.schluessel.string(), net::ssl::context::pem);
  // Port 0 lets the system choose a free port, which port() reads back.
  const tcp::endpoint ort(net::ip::address_v4::loopback(), 0);
  innen_->lauscher.open(ort.protocol());
  innen_->lauscher.set_option(tcp::acceptor::reuse_address(true));
  innen_->lauscher.bind(ort);
  innen_->lauscher.listen();
  innen_->annehmen();
  // Started after the first accept is pending; without any work, run() would return at once.
  innen_->faden = std::thread([in = innen_.get()] { in->ioc.run(); });
}

// The closing is posted so that sockets are touched only on their own thread. After the join no
// handler runs, and the state can be destroyed.
GatewayBruecke::~GatewayBruecke() {
  net::post(innen_->ioc, [in = innen_.get()] {
    in->lauscher.close();
    for (auto& t : in->trenner) t();
    in->offen.clear();
    in->ioc.stop();
  });
  innen_->faden.join();
}

int GatewayBruecke::port() const { return innen_->lauscher.local_endpoint().port(); }

// HTTP/1.1 and the two passed-on headers are needed because nginx does not forward an upgrade by
// itself.
std::string GatewayBruecke::nginx_ort() const {
  return "    location = /api/v2/user/ct/ssh {\n      proxy_pass https://127.0.0.1:" + std::to_string(port()) +
         ";\n      proxy_ssl_verify off;\n      proxy_http_version 1.1;\n      proxy_buffering off;\n"
         "      proxy_read_timeout 600s;\n      proxy_set_header Host $http_host;\n"
         "      proxy_set_header Connection $http_connection;\n      proxy_set_header Upgrade $http_upgrade;\n    }\n";
}

void GatewayBruecke::antwort(int status) {
  std::lock_guard lock(innen_->mutex);
  innen_->antwort = status;
}

// Returns before the cut has happened. Connections held without an answer are cut too.
void GatewayBruecke::alle_trennen() {
  net::post(innen_->ioc, [in = innen_.get()] {
    std::vector<std::function<void()>> t;
    {
      std::lock_guard lock(in->mutex);
      t = in->trenner;
    }
    for (auto& f : t) f();
  });
}

// Both change under one lock, so a check never sees the new token with the old container.
void GatewayBruecke::erwarten(std::string token, std::string container) {
  std::lock_guard lock(innen_->mutex);
  innen_->token = std::move(token);
  innen_->container = std::move(container);
}

std::vector<GatewayAufruf> GatewayBruecke::aufrufe() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->aufrufe;
}

}  // namespace kvfake
