#pragma once
// Taking a 2FA key back from a backup or from the entry's own history, and
// the two database operations that taking entries back uses.
#include <expected>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Copies the listed entries that the source has and the target lacks, whole
// and with their groups, into the target (the source is consumed). The
// number the target then holds, or "Zurückholen fehlgeschlagen: …".
std::expected<std::size_t, ApiFehler> eintraege_uebernehmen(kdbx::Database& ziel, kdbx::Database quelle,
                                                            const std::vector<kdbx::Uuid>& ids);

// The first root child named "Authenticator" (ASCII case ignored), created when missing.
kdbx::Uuid authenticator_gruppe_holen(kdbx::Database& db);

// The trimmed key of an entry: its own "otp", else the newest history version's.
std::optional<std::string> otp_aus_quelle_lesen(const kdbx::Database& db, const kdbx::Uuid& id);

// `quelle` empty: the open vault itself; else a backup's file name.
std::expected<void, ApiFehler> tresor_otp_aus_quelle(TresorHalter& halter, std::string_view quelle, std::string_view id);

}  // namespace kv::tresor
