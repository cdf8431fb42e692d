#pragma once
// The authenticator's commands on the vault's two-factor entries: the code
// list, the user's order, adding and removing keys, the code to copy, the
// clock offset and the emergency list of all keys.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::authenticator {

// Now in Unix seconds plus the service's measured clock offset when that is
// at least 3 seconds either way; never below 0.
std::uint64_t code_zeit();

// Rows {id, titel, konto, gruppe, code, rest, periode, reihe, fehler} at `zeit`.
std::expected<nlohmann::ordered_json, ApiFehler> auth_liste(tresor::TresorHalter& h, std::uint64_t zeit);
// All ids in the new order (at most 2000): the number of entries whose position changed.
std::expected<std::size_t, ApiFehler> auth_reihenfolge(tresor::TresorHalter& h, const std::vector<std::string>& ids);
// The id of the new entry.
std::expected<std::string, ApiFehler> auth_hinzufuegen(tresor::TresorHalter& h, std::string_view eingabe,
                                                       std::string_view titel, std::string_view konto);
// The current code of one entry, to be copied.
std::expected<std::string, ApiFehler> auth_code_zum_kopieren(tresor::TresorHalter& h, std::string_view id,
                                                            std::uint64_t zeit);
// The measured offset in seconds, or null.
nlohmann::ordered_json auth_uhr();
// Rows {titel, konto, uri, schluessel} after the master password was given again.
std::expected<nlohmann::ordered_json, ApiFehler> auth_notfall(tresor::TresorHalter& h, std::string_view master);

}  // namespace kv::authenticator
