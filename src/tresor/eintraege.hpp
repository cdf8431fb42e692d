#pragma once
// Reading, creating, changing and deleting one entry of the open vault, and
// adding a group. The changing operations change and save under one hold of
// the vault lock.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"
#include "util/json_strikt.hpp"

namespace kv::tresor {

struct EntryData {
  std::optional<std::string> id;  // none: create
  std::string group;
  std::string title;
  std::string username;
  kdbx::SecretString password;
  std::string url;
  std::string notes;
};

// group and title required, id may be null, the others default to empty;
// other keys are ignored. The error names the mismatch.
std::expected<EntryData, std::string> entry_data_lesen(const nlohmann::json& v);
nlohmann::ordered_json entry_data_json(const EntryData& e);

// Any standard text form of a UUID; else "Ungültige Kennung.".
std::expected<kdbx::Uuid, ApiFehler> kennung_lesen(std::string_view text);

std::expected<EntryData, ApiFehler> eintrag_lesen(TresorHalter& halter, std::string_view id);
// The id of the created entry, or the id text as sent for an update.
std::expected<std::string, ApiFehler> eintrag_speichern(TresorHalter& halter, const EntryData& e);
std::expected<void, ApiFehler> eintrag_loeschen(TresorHalter& halter, std::string_view id);
std::expected<void, ApiFehler> gruppe_anlegen(TresorHalter& halter, std::string_view name, std::string_view parent);

// The trash group (first root child named "Papierkorb", ASCII case ignored),
// created under the root when missing.
kdbx::Uuid in_papierkorb_verschieben(kdbx::Database& db);

}  // namespace kv::tresor

namespace kv::json {
template <>
inline std::expected<tresor::EntryData, std::string> lesen<tresor::EntryData>(const Json& v) {
  return tresor::entry_data_lesen(v);
}
}  // namespace kv::json
