#pragma once
// Whether the account may use the computer-backup tools: asked anew of the
// service before each action that needs it.
#include <expected>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"

namespace kv::systemsicherung {

// GET konto/backup; a failed request keeps its error, any reply but
// "erlaubt": true is Forbidden.
std::expected<void, ApiFehler> backup_konto_erlaubt(api::ApiSitzung& sitzung);

}  // namespace kv::systemsicherung
