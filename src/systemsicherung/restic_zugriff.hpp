#pragma once
// The device repositories as the window application reaches them: restic
// run directly through its rclone backend, and the local restic REST server
// that serves one device's repository to the helper for one job.
#include <sys/types.h>

#include <expected>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/speicher.hpp"

namespace kv::systemsicherung {

// The environment of every rclone and restic child that reaches the storage:
// the remote's variables, no configuration file, and the service's CA (as
// rclone's variable, so the rclone that restic starts gets it too).
std::expected<std::vector<std::pair<std::string, std::string>>, ApiFehler> speicher_umgebung(const SpeicherZugang& z);

// restic on korvane:/Persoenlich/Systemsicherung/<geraet> with the password
// in its environment; the exit code is the caller's to judge. Fails only when
// restic cannot be started.
std::expected<platform::ProzessErgebnis, ApiFehler> restic_ausfuehren(const SpeicherZugang& z, const std::string& geraet,
                                                                     const std::string& passwort,
                                                                     const std::vector<std::string>& argumente,
                                                                     std::stop_token stop = {});

// A running "rclone serve restic" for one device, on a free loopback port
// with random credentials; dropping it ends the server.
class LokalerServer {
 public:
  LokalerServer(pid_t pid, std::string repo) : pid_(pid), repo_(std::move(repo)) {}
  LokalerServer(LokalerServer&& o) noexcept : pid_(std::exchange(o.pid_, -1)), repo_(std::move(o.repo_)) {}
  LokalerServer& operator=(LokalerServer&&) = delete;
  ~LokalerServer();
  // "rest:http://<user>:<password>@127.0.0.1:<port>/Persoenlich/Systemsicherung/<geraet>/".
  const std::string& repo() const { return repo_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string repo_;
};

// Starts the server and returns once its port answers (50 tries, 100 ms
// apart). The credentials reach rclone in its environment, never on its
// command line, and it serves only this device's folder.
std::expected<LokalerServer, ApiFehler> restic_server_starten(const SpeicherZugang& z, const std::string& geraet,
                                                              std::stop_token stop = {});

}  // namespace kv::systemsicherung
