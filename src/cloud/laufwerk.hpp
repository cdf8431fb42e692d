#pragma once
// The network drive: the service's storage mounted by rclone over FUSE into a
// folder. The drive member of AppState with the running mount and the last
// drive message, the stored configuration, the FUSE check, stopping a mount,
// the status with the detection of a lost mount or a rejected login, and the
// mount itself.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/geheim.hpp"

namespace kv::framework {
class App;
}

namespace kv::cloud {

// Stored under "laufwerk" of settings.json; also the argument of drive_mount.
struct DriveConfig {
  std::string target;  // a folder; default "Korvane" in the home folder
  std::string scope = "perso";
  bool autom = false;  // JSON "auto"
  bool operator==(const DriveConfig&) const = default;
};

// The running mount.
struct DriveMount {
  pid_t pid = -1;
  std::string target;
  std::string scope;
  std::uint64_t log_offset = 0;  // the rejected-login check reads the log from here on
};

// The drive member of AppState.
struct DriveState {
  explicit DriveState(framework::App& app) : app(app) {}
  framework::App& app;
  std::mutex mount_sperre;  // over mount; the exit path only tries it
  std::optional<DriveMount> mount;
  std::mutex message_sperre;  // over message; never held while waiting for mount_sperre
  std::optional<std::string> message;
};

// "$HOME/Korvane" (the home folder from HOME, else the password database).
std::string standard_ziel();
// The local data folder $XDG_STATE_HOME/ch.korvane.download (default ~/.local/state/...).
std::filesystem::path lokaler_datenordner();

DriveConfig drive_config_aus_json(const nlohmann::json& v);
nlohmann::ordered_json drive_config_json(const DriveConfig& c);
DriveConfig drive_config_load(framework::App& app);
std::expected<void, ApiFehler> drive_config_save(framework::App& app, const DriveConfig& c);

// FUSE is present when /dev/fuse and fusermount3 exist; otherwise a hint naming the package.
struct FuseBefund {
  bool ok = false;
  std::optional<std::string> hinweis;
};
FuseBefund fuse_present();

// The derived target: trimmed, absolute, not "/", lexically normal, without a
// trailing "/". The folder itself is checked by ziel_pruefen.
std::expected<std::filesystem::path, ApiFehler> ziel_ableiten(std::string_view target);
// Creates a missing folder; refuses one that is not empty or already a mount point.
std::expected<void, ApiFehler> ziel_pruefen(const std::filesystem::path& ziel);
bool ist_eingehaengt(const std::filesystem::path& ziel);

// Ends a recorded mount: SIGTERM, a bounded wait for cached writes, SIGKILL,
// and "fusermount3 -uz" when the folder is still mounted. message stays.
void drive_stop(DriveState& d);
// At start-up: a mount of the service's remote on the configured folder left
// by an earlier run (its rclone orphaned, or dead with the folder still
// mounted) is ended and unmounted.
void alte_einhaengung_loesen(DriveState& d);
// The exit path: the same stop, only when the lock is free at once.
void drive_stop_beim_beenden(DriveState& d);
// The status; notices a lost mount and a rejected login in the log.
nlohmann::ordered_json drive_check(DriveState& d);
// The text for how a child ended: "exit code: N" or "signal: N".
std::string ende_text(int status);
// The mount with the given configuration and credentials.
std::expected<nlohmann::ordered_json, ApiFehler> drive_mount_run(DriveState& d, const DriveConfig& c,
                                                                 const std::string& benutzer, const Geheim& passwort,
                                                                 const std::optional<std::string>& geraete_kopf);

}  // namespace kv::cloud
