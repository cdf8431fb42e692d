#pragma once
// The restore-point commands: list, create, restore and switch on, each one
// elevated job under the single computer-backup action, with the protocol
// entries of the account's backup protocol.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"

namespace kv::backup {

std::expected<nlohmann::ordered_json, ApiFehler> backup_liste(api::ApiSitzung& sitzung);
std::expected<void, ApiFehler> backup_erstellen(api::ApiSitzung& sitzung, const std::string& beschreibung);
// Asks no account right; the word is checked before anything else.
std::expected<void, ApiFehler> backup_wiederherstellen(api::ApiSitzung& sitzung, const std::string& id,
                                                       const std::string& bestaetigung);
std::expected<void, ApiFehler> backup_einrichten(api::ApiSitzung& sitzung);

}  // namespace kv::backup
