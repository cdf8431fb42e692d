#pragma once
// Creating a remote whose settings hold a secret: the secret goes to a
// short-lived "rclone rcd" on loopback in the JSON body of config/create,
// never into an argument vector (readable by every local user). The rcd's
// own random credentials travel in its environment.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::framework {
class App;
}

namespace kv::cloud {

// config/create with the parameters (plain values; rclone obscures passwords
// itself) against the user's encrypted configuration.
std::expected<void, ApiFehler> remote_anlegen_geheim(const framework::App& app, const std::string& remote,
                                                     const std::string& typ, const nlohmann::json& parameter);

}  // namespace kv::cloud
