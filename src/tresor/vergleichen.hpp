#pragma once
// What a backup in the service holds that the open vault has lost (entries
// gone, entries that lost their 2FA key). The backup is downloaded before the
// vault lock, which is then held to the end. Taking entries back lives in
// zurueckholen.hpp.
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

}  // namespace kv::tresor
