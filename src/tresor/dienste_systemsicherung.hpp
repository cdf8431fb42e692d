#pragma once
// The repository password of a device's system backup, as the backup's
// set-up stored it in the vault group "Systemsicherung".
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kSystemsicherung = "Systemsicherung";

// The "Password" of the first entry directly in the group whose title is
// "💻 Systemsicherung " + geraet byte for byte; nothing when there is no such
// group or entry, or when that entry's password is empty. Fails only on a
// locked vault.
std::expected<std::optional<std::string>, ApiFehler> systemsicherung_passwort_lesen(TresorHalter& halter,
                                                                                    std::string_view geraet);

}  // namespace kv::tresor
