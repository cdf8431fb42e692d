/*
 * Turns binary messages into a byte stream and couples that stream to a socket with one thread per
 * direction. `empfangen` carries bytes from the source through `lesen` to the socket, `senden`
 * carries bytes from the socket through `schreiben` to the sink. The threads end each other
 * through the socket and `abbrechen_`; `senden_fertig_`, guarded by `mutex_`, tells the destructor
 * that the sending side is through.
 */
#include "ssh/ws_strom.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace kv::ssh {

std::expected<std::size_t, StromFehler> WsStrom::lesen(std::span<char> ziel) {
  using A = WsEingang::Art;
  // Nothing unread is left, so items are taken until one has bytes. `ziel` must not be empty: a
  // read of 0 bytes would look like the end of the stream.
  while (position_ == puffer_.size()) {
    if (beendet_) return 0;
    WsEingang e = quelle_.naechste();
    switch (e.art) {
      case A::Binaer:
        puffer_ = std::move(e.daten);  // empty: skipped, the next item is taken
        position_ = 0;
        break;
      case A::Text:
      case A::Ping:
      case A::Pong: break;
      case A::Schliessen:
        beendet_ = true;
        return std::unexpected(StromFehler{StromFehler::Art::Abgebrochen, e.text.value_or("")});
      case A::Ende: beendet_ = true; return 0;
      case A::Fehler:
        beendet_ = true;
        return std::unexpected(StromFehler{StromFehler::Art::Andere, e.text.value_or("")});
    }
  }
  const std::size_t n = std::min(ziel.size(), puffer_.size() - position_);
  std::memcpy(ziel.data(), puffer_.data() + position_, n);
  position_ += n;
  if (position_ == puffer_.size()) {
    puffer_.clear();
    position_ = 0;
  }
  return n;
}

std::expected<std::size_t, StromFehler> WsStrom::schreiben(std::span<const char> daten) {
  const std::size_t n = std::min(daten.size(), WS_NACHRICHT_MAX);
  if (auto r = senke_.binaer_senden(daten.first(n)); !r)
    return std::unexpected(StromFehler{StromFehler::Art::Andere, std::move(r.error())});
  return n;
}

namespace {

// Writes all of `daten` to the socket; false when the other end is gone.
bool alles_schreiben(int fd, std::span<const char> daten) {
  while (!daten.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process.
    const ssize_t n = ::send(fd, daten.data(), daten.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten = daten.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// How long the closing handshake may take when the pump is stopped.
constexpr auto PUMPE_ENDE_FRIST = std::chrono::seconds(3);

}  // namespace

StromPumpe::StromPumpe(int fd, NachrichtenQuelle& quelle, NachrichtenSenke& senke, std::function<void()> abbrechen)
    : fd_(fd), strom_(quelle, senke), senke_(senke), abbrechen_(std::move(abbrechen)) {
  empfaenger_ = std::thread([this] { empfangen(); });
  sender_ = std::thread([this] { senden(); });
}

StromPumpe::~StromPumpe() {
  ::shutdown(fd_, SHUT_RDWR);  // the sender reads the end and closes the connection
  {
    // This wait gives `senden` time for the closing handshake before `abbrechen_` cuts the
    // connection. The socket is closed only after both joins, since the threads use its number
    // until then.
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, PUMPE_ENDE_FRIST, [this] { return senden_fertig_; });
  }
  abbrechen_();
  empfaenger_.join();
  sender_.join();
  ::close(fd_);
}

void StromPumpe::beide_enden() {
  ::shutdown(fd_, SHUT_RDWR);
  abbrechen_();
}

void StromPumpe::empfangen() {
  std::vector<char> puffer(WS_NACHRICHT_MAX);
  for (;;) {
    auto n = strom_.lesen(puffer);
    if (!n) return beide_enden();
    // Only the writing half is shut, so `senden` can still pass on what the SSH side has left to
    // say.
    if (*n == 0) {
      ::shutdown(fd_, SHUT_WR);  // the SSH side reads the end of the stream
      return;
    }
    if (!alles_schreiben(fd_, std::span<const char>(puffer.data(), *n))) return beide_enden();
  }
}

void StromPumpe::senden() {
  std::vector<char> puffer(WS_NACHRICHT_MAX);
  bool fehler = false;
  for (;;) {
    const ssize_t n = ::recv(fd_, puffer.data(), puffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::span<const char> rest(puffer.data(), static_cast<std::size_t>(n));
    while (!rest.empty() && !fehler) {
      auto m = strom_.schreiben(rest);
      if (m) rest = rest.subspan(*m);
      else fehler = true;
    }
    if (fehler) break;
  }
  if (fehler) beide_enden();
  else senke_.schliessen();
  {
    // Set after a failed send as well, so the destructor does not sit out the whole time limit.
    std::lock_guard lock(mutex_);
    senden_fertig_ = true;
  }
  cv_.notify_all();
}

}  // namespace kv::ssh
