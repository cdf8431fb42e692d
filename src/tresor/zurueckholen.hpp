#pragma once
// Taking picked entries and 2FA keys back from a backup, or a 2FA key from the
// entry's own history, and the database operations they share. Each
// downloads the backup before the vault lock and then holds the lock to the
// end, so it sees and changes one consistent state.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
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

// Puts a 2FA key into the vault's entry `id`: its present state goes into its
// history, an entry in the trash moves to `aus_dem_korb` (none:
// "Authenticator"), the key is set and the modification time moves on.
void otp_einsetzen(kdbx::Database& db, const kdbx::Uuid& id, const std::string& otp,
                   std::optional<kdbx::Uuid> aus_dem_korb = std::nullopt);

// The trimmed key of an entry: its own "otp", else the newest history version's.
std::optional<std::string> otp_aus_quelle_lesen(const kdbx::Database& db, const kdbx::Uuid& id);

// `ids` in any standard UUID form; other texts are ignored. The number of
// entries changed (keys put back plus entries taken over).
std::expected<std::size_t, ApiFehler> tresor_eintraege_zurueckholen(TresorHalter& halter, std::string_view name,
                                                                    const std::vector<std::string>& ids);

// `quelle` empty: the open vault itself; else a backup's file name.
std::expected<void, ApiFehler> tresor_otp_aus_quelle(TresorHalter& halter, std::string_view quelle, std::string_view id);

}  // namespace kv::tresor
