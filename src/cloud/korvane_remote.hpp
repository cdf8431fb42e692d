#pragma once
// The built-in remote "korvane": the service's WebDAV storage, defined only
// through environment variables of an rclone child, never in a file; and the
// password in rclone's obscured form, obtained from rclone itself.
#include <expected>
#include <optional>
#include <string>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "cloud/rclone.hpp"

namespace kv::cloud {

// The device header value is passed to rclone only as visible ASCII without
// "," or '"'; another value is refused without showing it.
std::expected<void, ApiFehler> geraete_kopf_pruefen(const std::optional<std::string>& geraete_kopf);

// Sets RCLONE_CONFIG_KORVANE_* on the command. The device header goes along
// only as visible ASCII without "," or '"' (rclone reads the variable as a
// comma-separated list); another value is refused without showing it.
std::expected<void, ApiFehler> korvane_remote_env(RcloneBefehl& befehl, const std::string& benutzer,
                                                  const Geheim& obscured, const std::optional<std::string>& geraete_kopf);

// "rclone obscure -" with the password on standard input. The obscured form
// is as good as the password itself and is treated as a secret.
std::expected<Geheim, ApiFehler> rclone_obscure(const Geheim& passwort);

}  // namespace kv::cloud
