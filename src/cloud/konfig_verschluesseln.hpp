#pragma once
// Encrypts an rclone configuration with a password by driving rclone's
// interactive "config" menu through a pseudo-terminal: rclone reads passwords
// only from a terminal, and this rclone has no non-interactive way to set one.
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "api/geheim.hpp"

namespace kv::cloud {

// programm with args (ending in "config") is answered menu by menu: set the
// configuration password, add it, type it twice, quit both menus. Fails with
// rclone's last words when a prompt does not come within a bounded time.
std::expected<void, ApiFehler> konfig_per_terminal_verschluesseln(const std::string& programm,
                                                                  const std::vector<std::string>& args,
                                                                  const Geheim& passwort, std::stop_token stop = {});

}  // namespace kv::cloud
