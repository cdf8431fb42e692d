/*
 * Hands out stream addresses and runs the local server behind them. media_url reads the arguments
 * and calls media_server_starten, which checks area and path, starts the listener and its accept
 * task if none is running, and builds the address from the current port and token. annehmen then
 * gives each accepted connection to media_verbindung on its own thread. The ServerPlatz in the
 * shared state holds the running server and is used under its mutex.
 */
#include "media/medien_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "api/dateien.hpp"
#include "app/app_state.hpp"
#include "media/medien_anfrage.hpp"
#include "media/medien_verbindung.hpp"
#include "net/loopback.hpp"

namespace kv::media {

namespace {

// Accepts until the first failed accept (or the runtime's end); every
// connection gets a thread of its own.
void annehmen(Fd lauscher, std::shared_ptr<StromMarke> marke, std::shared_ptr<api::ApiSitzung> sitzung,
              std::shared_ptr<app::MediaZustand> media, std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd p{lauscher.get(), POLLIN, 0};
    // Waits at most 500 ms at a time, so a stop request is noticed even when nobody connects.
    const int bereit = ::poll(&p, 1, 500);
    if (bereit < 0 && errno != EINTR) return;
    if (bereit <= 0) continue;
    const int v = ::accept4(lauscher.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (v < 0) {
      // The peer may be gone between poll and accept; such failures concern one connection and not
      // the listener. Any other error ends the task, and the next media_server_starten sees that
      // through fertig().
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int ja = 1;
    (void)::setsockopt(v, IPPROTO_TCP, TCP_NODELAY, &ja, sizeof ja);
    // The detached thread owns the socket and shares the state through shared_ptr, so it may
    // outlive this loop.
    std::thread(media_verbindung, Fd(v), marke, sitzung, media, stop).detach();
  }
}

}  // namespace

std::string strom_adresse(std::uint16_t port, std::string_view token, std::string_view bereich, std::string_view pfad) {
  std::string out = "http://127.0.0.1:" + std::to_string(port) + "/m/";
  out += token;
  out += '/';
  out += bereich;
  // No separator is added here: pfad has to begin with "/", which the encoding keeps.
  out += pfad_kodieren(pfad);
  return out;
}

std::expected<std::string, ApiFehler> media_server_starten(const std::shared_ptr<app::MediaZustand>& m,
                                                           const std::shared_ptr<api::ApiSitzung>& s,
                                                           std::string_view bereich, std::string_view pfad) {
  if (bereich == "perso") {
    KV_TRY(api::nur_persoenlich(pfad));
  } else if (bereich == "archiv") {
    if (!m->archiv.load()) return std::unexpected(ApiFehler::forbidden());
    KV_TRY(api::bereich_pfad(pfad));
  } else {
    return std::unexpected(ApiFehler::other("Unbekannter Bereich."));
  }
  ServerPlatz& platz = m->server;
  // Held from the check to the finished address, so two simultaneous calls cannot start two
  // servers.
  std::lock_guard lock(platz.mutex);
  if (!platz.server || platz.server->annahme.fertig()) {
    auto lauscher = net::loopback_lauschen(0, false, true);
    if (!lauscher) return std::unexpected(ApiFehler::other("Player-Zugang: " + lauscher.error()));
    auto port = net::lokaler_port(lauscher->get());
    if (!port) return std::unexpected(ApiFehler::other(port.error()));
    // Done before the accept task exists, so its connections meet the renewed mark from the start.
    platz.marke->erneuern();
    // The shared_ptr keeps the closure copyable with a single listener; the body moves the Fd out,
    // so it can run only once.
    auto aufgabe = runtime::Laufzeit::global().dauerhaft(
        "medien-server", [l = std::make_shared<Fd>(std::move(*lauscher)), marke = platz.marke, s, m](std::stop_token stop) {
          annehmen(std::move(*l), marke, s, m, stop);
        });
    platz.server = MedienServer{std::move(aufgabe), *port};
  }
  return strom_adresse(platz.server->port, platz.marke->lesen(), bereich, pfad);
}

app::BefehlErgebnis media_url(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto adresse, media_server_starten(k.state.media, k.state.sitzung, bereich, pfad));
  return app::ok(std::move(adresse));
}

}  // namespace kv::media
