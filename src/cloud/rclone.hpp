#pragma once
// The shared pieces of every rclone call: where rclone and the user's
// configuration live, the prepared child command that opens the encrypted
// configuration, running it and turning a failure into one line, and the
// rules for connection names and paths inside a connection.
#include <expected>
#include <optional>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "util/ergebnis.hpp"
#include "platform/prozess.hpp"

namespace kv::framework {
class App;
}

namespace kv::cloud {

// A child command to extend and start: program, arguments, extra environment.
// The environment holds secrets and is never logged.
struct RcloneBefehl {
  std::string programm;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> umgebung;
};

// "korvane-rclone" beside the running executable, else "rclone" from PATH.
std::string rclone_exe_path();

// The arguments every rclone call starts with: the service's extra CA, if any.
std::vector<std::string> rclone_grundargumente();

// <data folder>/rclone/rclone.conf; the folder is created (0700) on every call.
std::expected<std::filesystem::path, ApiFehler> rclone_config_path(const framework::App& app);

// The configuration password: read from the credential store, or created once
// (48 lower-case hex digits) under a process-wide lock. An encrypted
// configuration without a stored password is a keyring error, never a new password.
std::expected<Geheim, ApiFehler> rclone_config_passwort(const framework::App& app);

// A newly stored configuration password read back from the store: kept
// unchanged, or a keyring error.
std::expected<void, ApiFehler> passwort_behalten(std::string_view neu,
                                                 const std::expected<std::optional<Geheim>, std::string>& zurueck);

// rclone with the user's encrypted configuration; its password goes in the
// child's environment (RCLONE_CONFIG_PASS), never in an argument.
std::expected<RcloneBefehl, ApiFehler> rclone_command(const framework::App& app);

// Runs a prepared command to its end: its standard output, or "rclone: ..."
// from its last non-blank standard-error line.
std::expected<std::string, ApiFehler> rclone_starten(const RcloneBefehl& befehl, std::stop_token stop = {},
                                                     const std::optional<std::string>& eingabe = std::nullopt);

// rclone_command with the arguments appended, run to its end.
std::expected<std::string, ApiFehler> rclone_run(const framework::App& app, const std::vector<std::string>& args,
                                                 std::stop_token stop = {});

// The error text of a failed run: "rclone: " and the last piece of the last
// non-blank standard-error line.
std::string rclone_fehlerzeile(std::string_view fehler_ausgabe);

// "kv-" followed by the normalised name.
std::expected<std::string, ApiFehler> cloud_remote_name_check(std::string_view name);

// A path inside a connection, relative to its root.
std::expected<void, ApiFehler> cloud_path_check(std::string_view pfad);

// True when the content begins with rclone's encryption header.
bool ist_verschluesselt(std::string_view inhalt);

// Makes sure the configuration file is encrypted with the stored password;
// an absent or empty file is encrypted too, before the first remote is written.
std::expected<void, ApiFehler> rclone_config_encrypted(const framework::App& app, std::stop_token stop = {});

}  // namespace kv::cloud
