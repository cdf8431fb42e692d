/*
 * Builds a protocol entry and posts it for the session's account, handing a failed request's error
 * back to the caller and dropping the reply's content.
 */
#include "backup/protokoll.hpp"
#include "util/ergebnis.hpp"

#include "api/konto.hpp"
#include "app/shell_helfer.hpp"

namespace kv::backup {

nlohmann::json protokoll_eintrag(std::string_view aktion, std::string_view werkzeug, std::string_view text) {
  // nlohmann::json sorts its keys, so the order of these assignments does not matter.
  nlohmann::json j;
  j["aktion"] = aktion;
  j["geraet"] = geraetename();
  j["text"] = text;
  j["werkzeug"] = werkzeug;
  return j;
}

std::expected<void, ApiFehler> backup_protokoll_senden(api::ApiSitzung& sitzung, std::string_view aktion,
                                                       std::string_view werkzeug, std::string_view text) {
  KV_TRY(api::konto_anfrage(sitzung, "POST", "konto/backup/protokoll", protokoll_eintrag(aktion, werkzeug, text)));
  return {};
}

}  // namespace kv::backup
