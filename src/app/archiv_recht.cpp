/*
 * Stores the page's archive flag, or ignores it when there is no media state; on the service's
 * side, a reply that is not an object counts as no permission.
 */
#include "app/archiv_recht.hpp"

#include "api/konto.hpp"
#include "app/app_state.hpp"

namespace kv::app {

BefehlErgebnis media_archiv(Befehlskontext& k) {
  KV_TRY_ASSIGN(bool erlaubt, k.arg<bool>("erlaubt"));
  if (k.state.media) k.state.media->archiv.store(erlaubt);
  return ok();
}

std::expected<bool, ApiFehler> archiv_recht_erfragen(api::ApiSitzung& s) {
  KV_TRY_ASSIGN(auto antwort, api::konto_anfrage(s, "GET", "konto/player", std::nullopt));
  if (!antwort.is_object()) return false;
  auto it = antwort.find("archiv");
  return it != antwort.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace kv::app
