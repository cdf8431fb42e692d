#pragma once
// The 2FA keys of a database and the two checks that refuse a save in which
// keys would be lost: the save check against recorded keys, and the merge
// check that no key both sides had is missing from the merged result.
#include <expected>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Every current entry outside the vault's trash group (direct parent only)
// with a non-empty "otp" field: UUID -> the field's text, unchanged.
OtpStand otp_schluessel_sammeln(const kdbx::Database& db);
// The same for comparing with backups: the text trimmed of Unicode white
// space, blank ones left out.
OtpStand otp_schluessel_sammeln_getrimmt(const kdbx::Database& db);

// Fails with the safety-stop text naming every recorded key that D lost or changed.
std::expected<void, ApiFehler> sicherheitsstopp_pruefen(const OtpStand& aufgezeichnet, const kdbx::Database& d);

// Whether an error's text, in either language, tells of a safety stop.
bool ist_sicherheitsstopp(const ApiFehler& fehler);

// L and S before the merge, M the merged result: fails when a key that both L
// and S held has no entry in M.
std::expected<void, ApiFehler> sicherheitsstopp_abgleich(const kdbx::Database& l, const kdbx::Database& s,
                                                         const kdbx::Database& m);

}  // namespace kv::tresor
