#pragma once
// Importing keys from another authenticator app in two steps: the check
// reads the export, keeps it as the one pending import of the process and
// answers a preview with duplicate marks; taking it over writes the chosen
// keys into the vault. Several QR codes of one Google export merge into one
// pending import.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "auth_import/export_lesen.hpp"
#include "tresor/zustand.hpp"
#include "util/json_strikt.hpp"

namespace kv::auth_import {

struct ImportQuelle {
  std::optional<std::string> pfad;  // preferred when both are given
  std::optional<std::string> text;
};

// An object with the optional strings "pfad" and "text" (null: absent).
std::expected<ImportQuelle, std::string> import_quelle_lesen(const nlohmann::json& v);

// The largest export file read (20 MiB).
inline constexpr std::uintmax_t MAX_EXPORT_GROESSE = 20u * 1024 * 1024;

// `datenordner`: the program's data folder, whose "cache/upload" holds upload copies.
std::expected<nlohmann::ordered_json, ApiFehler> auth_import_pruefen(tresor::TresorHalter& h,
                                                                     const std::filesystem::path& datenordner,
                                                                     const ImportQuelle& quelle,
                                                                     std::optional<std::string> passwort,
                                                                     bool anhaengen);
// The number of vault entries created.
std::expected<std::size_t, ApiFehler> auth_import_uebernehmen(tresor::TresorHalter& h,
                                                              const std::vector<std::uint64_t>& auswahl);
void auth_import_verwerfen();
// Whether a pending import is held (for tests and the page's state).
bool offener_import_vorhanden();

// {format, passwortNoetig: false, eintraege: [{nr, titel, konto, doppelt}], uebersprungen, teil, von}.
nlohmann::ordered_json import_vorschau_bauen(const ImportErgebnis& e, const std::vector<totp::TotpSchluessel>& vorhanden);

// Deletes an upload copy: only a file whose real path lies inside
// <datenordner>/cache/upload/, then its folder when that is empty.
void import_upload_loeschen(const std::filesystem::path& pfad, const std::filesystem::path& datenordner);

}  // namespace kv::auth_import

namespace kv::json {
template <>
inline std::expected<auth_import::ImportQuelle, std::string> lesen<auth_import::ImportQuelle>(const Json& v) {
  return auth_import::import_quelle_lesen(v);
}
}  // namespace kv::json
