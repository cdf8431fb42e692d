/*
 * Requests konto/backup in the given session and lets konto_recht_pruefen judge the answer; a
 * failed request returns its own error first.
 */
#include "systemsicherung/konto_recht.hpp"
#include "util/ergebnis.hpp"

#include "api/konto.hpp"
#include "systemsicherung/aktion.hpp"

namespace kv::systemsicherung {

std::expected<void, ApiFehler> backup_konto_erlaubt(api::ApiSitzung& sitzung) {
  KV_TRY_ASSIGN(auto antwort, api::konto_anfrage(sitzung, "GET", "konto/backup", std::nullopt));
  return konto_recht_pruefen(antwort);
}

}  // namespace kv::systemsicherung
