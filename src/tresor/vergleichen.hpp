#pragma once
// What a backup in the service holds that the open vault has lost (entries
// gone, entries that lost their 2FA key), and taking picked entries back.
// Both download the backup before the vault lock and then hold the lock to
// the end, so they see and change one consistent state.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// A backup opened with the key of the open vault; a wrong key is named as an
// older key of this vault.
std::expected<kdbx::Database, ApiFehler> sicherung_entschluesseln(kdbx::ByteView bytes, const TresorSchluessel& s);

struct Abweichung {
  std::string id, titel, konto, gruppe;
  bool nur2fa = false;
};
nlohmann::ordered_json abweichung_json(const Abweichung& a);

// Sorted by title (full Unicode lower case).
std::expected<std::vector<Abweichung>, ApiFehler> tresor_sicherung_vergleichen(TresorHalter& halter,
                                                                               std::string_view name);

// `ids` in any standard UUID form; other texts are ignored. The number of
// entries changed (keys put back plus entries taken over).
std::expected<std::size_t, ApiFehler> tresor_eintraege_zurueckholen(TresorHalter& halter, std::string_view name,
                                                                    const std::vector<std::string>& ids);

}  // namespace kv::tresor
