#pragma once
// The vault side of the two-factor authenticator: every current entry with
// a key in its field "otp" outside the trash is a 2FA entry, wherever it
// lies; new keys go to the group "Authenticator".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

struct AuthEintrag {
  std::string id;
  std::string titel;
  std::string konto;
  std::string gruppe;  // the group that directly holds the entry
  kdbx::SecretString otp;  // trimmed
  std::optional<std::uint32_t> reihe;  // "Auth-Reihe", when it is a number
};

struct AuthEintragNeu {
  std::string titel;
  std::string konto;
  kdbx::SecretString otp;
};

// "Auth-Reihe": trimmed, one optional "+", digits, at most 4294967295.
std::optional<std::uint32_t> auth_reihe_lesen(std::string_view text);

// Entries with a position first, by position; then by lower-cased title.
std::expected<std::vector<AuthEintrag>, ApiFehler> auth_eintraege_auflisten(TresorHalter& halter);
// The new entries' ids in the order of the list.
std::expected<std::vector<std::string>, ApiFehler> auth_eintraege_hinzufuegen(TresorHalter& halter,
                                                                              const std::vector<AuthEintragNeu>& neu);
// An entry of the group "Authenticator" goes to the trash; any other loses
// its key and stays. All or nothing: an invalid or unknown id changes nothing.
std::expected<void, ApiFehler> auth_eintraege_entfernen(TresorHalter& halter, const std::vector<std::string>& ids);

}  // namespace kv::tresor
