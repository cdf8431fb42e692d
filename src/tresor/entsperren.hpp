#pragma once
// Unlocking: the key from what the user typed, the database from the chosen
// local file or from the server (the local copy when the service cannot be
// reached, read-only; also when the server copy is damaged), earlier unsaved
// changes merged in, and the new open state put in place.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Builds the complete open state without the vault lock and takes the lock
// only to put it in place. On failure the vault is left as it was.
std::expected<TresorStatus, ApiFehler> tresor_oeffnen(TresorHalter& halter, std::string_view master,
                                                      const std::optional<std::string>& keyfile);

}  // namespace kv::tresor
