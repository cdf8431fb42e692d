#pragma once
// Where the sheet lives in the vault: the first entry with a field
// "Notfall-Daten" directly in the root's group "Notfallblatt" (the first
// root child of that name, ASCII case ignored). Reading the stored text,
// writing it and deleting the sheet; a change is saved through the save core
// before the vault lock is let go, so no other task sees half of it.
#include <expected>
#include <optional>
#include <string_view>

#include "api/fehler.hpp"
#include "notfall/blatt.hpp"
#include "tresor/kdbx/bytes.hpp"
#include "tresor/zustand.hpp"

namespace kv::notfall {

inline constexpr std::string_view kNotfallGruppe = "Notfallblatt";
inline constexpr std::string_view kNotfallDaten = "Notfall-Daten";
inline constexpr std::string_view kNotfallDokumente = "Notfall-Dokumente";

// The sheet entry; the caller holds the vault lock.
tresor::kdbx::Entry* notfallblatt_finden(tresor::kdbx::Database& db);
const tresor::kdbx::Entry* notfallblatt_finden(const tresor::kdbx::Database& db);

// The stored text, nothing when there is no sheet entry or its text is blank.
std::expected<std::optional<tresor::kdbx::SecretString>, ApiFehler> notfall_daten_lesen(tresor::TresorHalter& h);
// The stored sheet with its PIN hash, nothing for none.
std::expected<std::optional<Blatt>, ApiFehler> notfallblatt_laden(tresor::TresorHalter& h);
// Puts the stored text into the sheet entry (one history version more), or
// creates group and entry; then saves.
std::expected<void, ApiFehler> notfall_daten_schreiben(tresor::TresorHalter& h, std::string_view text);
// Moves the sheet entry, documents included, into the trash and saves;
// nothing to do without a sheet.
std::expected<void, ApiFehler> notfallblatt_loeschen(tresor::TresorHalter& h);

// The page's form of the stored sheet, or JSON null.
std::expected<std::string, ApiFehler> notfall_laden(tresor::TresorHalter& h);

ApiFehler nicht_gefunden_notfallblatt();

}  // namespace kv::notfall
