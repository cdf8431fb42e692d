#pragma once
// The SSH member of the application state and the record of one live
// session. Each map has its own lock, held for one map operation only and
// never across a wait; the lock order is `sitzungen` before a record's
// tunnel table.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/rueckfragen.hpp"
#include "ssh/sftp_platz.hpp"

namespace kv::ssh {

// Access to the service's container gateway.
struct ContainerZugang {
  std::string url;  // wss://…/api/v2/user/ct/ssh
  Geheim token;
  std::string geraet;  // device header value; empty without a device token
  std::string container;
};

// The parameters of one connect. Secrets are wiped when dropped.
struct SshVerbindungsdaten {
  std::string host;
  std::string benutzer;
  std::optional<Geheim> passwort;
  std::optional<Geheim> schluessel;  // key text, from the vault only
  std::optional<std::string> schluesselDatei;
  std::optional<Geheim> passphrase;
  std::optional<ContainerZugang> gateway;
  std::uint16_t port = 22;  // 0 is read as 22
  // Read from a vault entry: such parameters are forgotten when the vault
  // locks and at sign-out.
  bool aus_tresor = false;
  // The vault's generation they were read under; once it has moved on (the
  // vault was locked in between, by whatever path) they are not used again.
  std::uint64_t tresor_generation = 0;
};

// The counters of one tunnel, updated by its tasks without the table lock.
struct TunnelZaehler {
  std::atomic<std::uint32_t> aufrufe{0};
  std::atomic<std::uint32_t> fehler{0};
  std::mutex mutex;  // guards letzter_fehler
  std::optional<std::string> letzter_fehler;
};

// One local port tunnel of a session.
struct LaufenderTunnel {
  std::uint16_t ziel_port = 0;
  std::shared_ptr<TunnelZaehler> zaehler = std::make_shared<TunnelZaehler>();
  std::function<void()> abbrechen;  // stops the listener; the port is given up
};

class SshVerbindung;  // the owner thread of one SSH connection (verbindung.hpp)

// A connected byte stream for libssh: the socket (libssh closes it) and what
// must outlive the session, such as the container gateway's connection.
struct SshTransport {
  int fd = -1;
  std::shared_ptr<void> halter;
};

// Opens the container gateway within the time limit.
using GatewayOeffnen =
    std::function<std::expected<SshTransport, ApiFehler>(const ContainerZugang&, std::chrono::milliseconds)>;

// A connect still setting up under an id. Stopping it shuts its socket down,
// so a handshake or sign-in in progress fails at once, and the set-up fails
// before it registers anything.
class SshAufbau {
 public:
  void abbrechen();
  bool abgebrochen() const;
  // The socket the handshake runs on, while it runs.
  void socket_setzen(int fd);
  void socket_loesen();

 private:
  mutable std::mutex mutex_;
  bool abgebrochen_ = false;
  int fd_ = -1;
};

// One live session.
struct SshSitzung {
  std::shared_ptr<SshVerbindung> verbindung;  // shell channel write side, further channels, disconnect
  framework::KanalRef kanal;
  SftpPlatz sftp;
  std::mutex tunnel_mutex;
  std::map<std::uint16_t, LaufenderTunnel> tunnel;
};

struct SshZustand {
  std::filesystem::path known_hosts_pfad;  // empty when the app data folder is unknown

  std::mutex sitzungen_mutex;
  std::unordered_map<std::string, std::shared_ptr<SshSitzung>> sitzungen;

  Rueckfragen rueckfragen;  // own lock

  std::mutex verbindungsdaten_mutex;
  std::unordered_map<std::string, SshVerbindungsdaten> verbindungsdaten;

  // The connects still setting up, one per id.
  std::mutex aufbauten_mutex;
  std::unordered_map<std::string, std::shared_ptr<SshAufbau>> aufbauten;

  // The container gateway's transport; unset, a container host fails to connect.
  GatewayOeffnen gateway_oeffnen;
};

// "Die Verbindung ist nicht mehr offen.": the session of an id is gone.
ApiFehler sitzung_nicht_offen();

// The registered session of the id, or "Die Verbindung ist nicht mehr offen.".
std::expected<std::shared_ptr<SshSitzung>, ApiFehler> ssh_sitzung_holen(SshZustand& z, const std::string& id);

}  // namespace kv::ssh
