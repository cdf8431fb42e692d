#pragma once
// The owner thread of one signed-in SSH connection. libssh sessions are not
// thread-safe, so one thread holds the session and all its channels: it polls
// the socket, streams the shell's output to the page (one "daten" per block
// received, standard error alike), sends keepalives, and runs what other
// threads ask of it (input, window size, further channels, disconnect).
// Output goes to the page from a thread of its own, so a page that takes its
// time slows the server down through the channel window but never holds up
// input.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <libssh/libssh.h>

#include "api/fehler.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/sftp_client.hpp"

namespace kv::ssh {

struct SchleifenKern;
struct KanalZustand;

struct VerbindungsEinstellungen {
  std::chrono::milliseconds keepalive{30000};  // a keepalive request this often
  int keepalive_offen = 4;                     // more unanswered ones end the connection
  std::chrono::milliseconds frist{15000};      // opening a channel, a job's answer
};

// A further channel of the connection, owned by the loop: reads take what the
// loop has received, writes go out through the loop within the channel's
// window. Closed when dropped.
class VerbindungsKanal final : public SftpStrom {
 public:
  VerbindungsKanal(std::shared_ptr<SchleifenKern> kern, std::shared_ptr<KanalZustand> k);
  ~VerbindungsKanal() override;
  VerbindungsKanal(const VerbindungsKanal&) = delete;
  VerbindungsKanal& operator=(const VerbindungsKanal&) = delete;

  // Hands all bytes to the connection; fails once the channel or the
  // connection is gone.
  std::expected<void, std::string> schreiben(std::string_view bytes) override;
  // Up to n received bytes; 0 when nothing came within `frist`; an error once
  // the channel closed and everything received was read.
  std::expected<std::size_t, std::string> lesen(char* ziel, std::size_t n, std::chrono::milliseconds frist) override;
  // The exit status the server reported on this channel, if any.
  std::optional<std::uint32_t> exit_status() const;
  // Tells the server no more data comes, after everything written so far;
  // no answer awaited.
  void ende_senden();
  // True once the channel is closed (by the server, or with the connection);
  // waits at most `frist` for it.
  bool geschlossen(std::chrono::milliseconds frist) const;

  // How far the server has got on this channel: how many of its messages
  // (data, the end of data, an exit status, the close) arrived so far, and
  // how the channel ended, if it has.
  struct Stand {
    std::uint64_t meldungen = 0;
    bool vom_server_geschlossen = false;  // the server's close arrived
    bool abgerissen = false;              // the connection ended without it
  };
  // Waits at most `frist` for more than `bekannt` messages; gives the state
  // either way (unchanged count: nothing came in time).
  Stand abwarten(std::uint64_t bekannt, std::chrono::milliseconds frist) const;

 private:
  std::shared_ptr<SchleifenKern> kern_;
  std::shared_ptr<KanalZustand> k_;
};

// Why a forwarding channel did not open: the server refused it (with its
// reason code and description), no answer came in time, or the connection
// failed (the SSH client's text).
struct WeiterleitungsFehler {
  enum class Art : std::uint8_t { Abgelehnt, Zeitueberschreitung, Sonst };
  Art art = Art::Sonst;
  std::uint32_t grund = 0;  // Abgelehnt: the reason code
  std::string text;         // Abgelehnt: the server's description; Sonst: the client's text
};

class SshVerbindung {
 public:
  // Takes over a signed-in session, its open shell channel and what must
  // outlive the session (the gateway's connection). The loop starts with
  // starten(); a connection dropped before that is simply closed.
  SshVerbindung(ssh_session sitzung, ssh_channel shell, std::shared_ptr<void> halter, framework::KanalRef kanal,
                VerbindungsEinstellungen einstellungen);
  ~SshVerbindung();
  SshVerbindung(const SshVerbindung&) = delete;
  SshVerbindung& operator=(const SshVerbindung&) = delete;

  // Starts the owner thread. When the session has ended (the shell channel
  // closed, the connection dropped, the server stopped answering, or
  // trennen()), `beim_ende` runs on that thread, then the connection is
  // disconnected and "ende" with the reason goes to the page, after all
  // output.
  void starten(std::function<void()> beim_ende);

  // Terminal input, unchanged, within the channel's window; done when all
  // bytes are handed to the connection.
  std::expected<void, ApiFehler> eingabe(std::string_view bytes);
  // A window change with at least 20 columns and 5 rows; no reply awaited.
  std::expected<void, ApiFehler> groesse(std::uint32_t cols, std::uint32_t rows);
  // On request: closes the shell channel, disconnects, and puts "ende" with
  // `grund` to the page ahead of the loop's own end message. Waits a bounded
  // time for the loop to have done it.
  void trennen(std::string grund);

  // Opens a session channel whose set-up `anfordern` does on the owner
  // thread (a subsystem or exec request); the stream over it, or the error.
  // With `fehlerausgabe` the channel's standard error is read as well, into
  // the same stream in the order of arrival (a command's output); else it is
  // dropped.
  using Anfordern = std::function<std::expected<void, ApiFehler>(ssh_session, ssh_channel)>;
  std::expected<std::unique_ptr<VerbindungsKanal>, ApiFehler> kanal_oeffnen(const Anfordern& anfordern,
                                                                           bool fehlerausgabe = false);

  // Opens a "direct-tcpip" channel to host:port as the server sees them, for
  // the originator address and port. The loop serves the other channels while
  // the server answers; `frist` bounds the wait (none: as long as the
  // connection lives). A refusal carries its own reason even when several
  // opens are refused at once.
  std::expected<std::unique_ptr<VerbindungsKanal>, WeiterleitungsFehler> weiterleitung_oeffnen(
      const std::string& host, std::uint16_t port, const std::string& herkunft, std::uint16_t herkunft_port,
      std::optional<std::chrono::milliseconds> frist);

 private:
  std::shared_ptr<SchleifenKern> kern_;
  std::thread thread_;
  bool gestartet_ = false;
};

}  // namespace kv::ssh
