#pragma once
// The SSH byte stream inside WebSocket binary messages, as the container
// gateway carries it. `WsStrom` turns a message source and sink into reads and
// writes of bytes: a received binary message is handed out in as many reads as
// the reader's buffer needs, and only then is the next one taken; empty
// messages are skipped, text and control messages dropped; a write goes out as
// one binary message of at most 65,536 bytes. `StromPumpe` moves the stream
// between those messages and one end of a socket pair, so the SSH library sees
// a plain socket.
#include <cstddef>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kv::ssh {

// The most bytes one sent binary message carries.
inline constexpr std::size_t WS_NACHRICHT_MAX = 65536;

// One item of the received message stream.
struct WsEingang {
  enum class Art { Binaer, Text, Ping, Pong, Schliessen, Ende, Fehler };
  Art art = Art::Ende;
  std::string daten;  // Binaer: the message's bytes
  // Schliessen: the reason text when the Close message had a close frame;
  // Fehler: the connection's description of the failure.
  std::optional<std::string> text;
};

// Where received messages come from. `naechste` waits for the next item; the
// wait ends at the latest when the connection is closed (Ende then).
class NachrichtenQuelle {
 public:
  virtual ~NachrichtenQuelle() = default;
  virtual WsEingang naechste() = 0;
};

// Where messages go. `binaer_senden` waits until the message is out or failed
// (the failure's description); `schliessen` runs the closing handshake with a
// Close message without a close frame, within a bounded time; a connection
// that is already closed counts as closed.
class NachrichtenSenke {
 public:
  virtual ~NachrichtenSenke() = default;
  virtual std::expected<void, std::string> binaer_senden(std::span<const char> daten) = 0;
  virtual void schliessen() = 0;
};

struct StromFehler {
  enum class Art { Abgebrochen, Andere };  // Abgebrochen: the peer sent Close
  Art art = Art::Andere;
  std::string text;
  bool operator==(const StromFehler&) const = default;
};

// Reads and writes may run on two threads, each side used by one thread at a
// time; they share no state.
class WsStrom {
 public:
  WsStrom(NachrichtenQuelle& quelle, NachrichtenSenke& senke) : quelle_(quelle), senke_(senke) {}

  // Bytes into the front of `ziel`: the unread rest of the current message
  // first, else the next non-empty binary message. 0 is the end of the
  // stream; after an end, a Close or a failure every read answers 0 at once.
  std::expected<std::size_t, StromFehler> lesen(std::span<char> ziel);

  // The first WS_NACHRICHT_MAX bytes of `daten` as one binary message; how
  // many were taken. The caller sends the rest in further calls.
  std::expected<std::size_t, StromFehler> schreiben(std::span<const char> daten);

 private:
  NachrichtenQuelle& quelle_;
  NachrichtenSenke& senke_;
  std::string puffer_;
  std::size_t position_ = 0;
  bool beendet_ = false;
};

// Moves bytes between `fd` (one end of a socket pair, owned and closed here)
// and the message stream, one thread per direction:
// - received bytes are written to the socket; the end of the message stream
//   shuts the socket for writing, a Close or a failure shuts it both ways and
//   calls `abbrechen`;
// - bytes read from the socket are sent; the socket's end starts the closing
//   handshake; a failed send shuts the socket and calls `abbrechen`.
// `abbrechen` closes the connection so that every wait of the source and
// sink ends; it may be called more than once. The destructor shuts the
// socket, gives the closing handshake a bounded time, calls `abbrechen` and
// joins both threads.
class StromPumpe {
 public:
  StromPumpe(int fd, NachrichtenQuelle& quelle, NachrichtenSenke& senke, std::function<void()> abbrechen);
  ~StromPumpe();
  StromPumpe(const StromPumpe&) = delete;
  StromPumpe& operator=(const StromPumpe&) = delete;

 private:
  void empfangen();
  void senden();
  void beide_enden();

  int fd_;
  WsStrom strom_;
  NachrichtenSenke& senke_;
  std::function<void()> abbrechen_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool senden_fertig_ = false;
  std::thread empfaenger_, sender_;
};

}  // namespace kv::ssh
