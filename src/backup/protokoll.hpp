#pragma once
// The account's backup protocol at the service: one entry per noteworthy
// step of a computer-backup action.
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"

namespace kv::backup {

// {aktion, geraet, text, werkzeug} (keys in alphabetical order), geraet
// being this computer's device label now.
nlohmann::json protokoll_eintrag(std::string_view aktion, std::string_view werkzeug, std::string_view text);

// POST konto/backup/protokoll with that entry; any reply counts as success.
std::expected<void, ApiFehler> backup_protokoll_senden(api::ApiSitzung& sitzung, std::string_view aktion,
                                                       std::string_view werkzeug, std::string_view text);

}  // namespace kv::backup
