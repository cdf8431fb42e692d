#pragma once
// Making a backup the vault again: the backup file, byte for byte, becomes
// the server vault, the local copy and the open state, after the current
// server file was backed up. A locked vault is opened by it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// The caller does not hold the vault lock. An open vault restores with its
// own key (a key passed in is dropped unused); a locked one needs `schluessel`.
std::expected<TresorStatus, ApiFehler> sicherung_einsetzen_kern(TresorHalter& halter, std::string_view name,
                                                                std::optional<TresorSchluessel> schluessel);

// `master` present (also empty): the key is built from it and `keyfile`.
std::expected<TresorStatus, ApiFehler> tresor_sicherung_einsetzen(TresorHalter& halter, std::string_view name,
                                                                  const std::optional<std::string>& master,
                                                                  const std::optional<std::string>& keyfile);

}  // namespace kv::tresor
