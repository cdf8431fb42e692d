#include "sync/konfig.hpp"

#include "util/json_strikt.hpp"

namespace kv::sync {

std::expected<SyncConfig, std::string> sync_config_aus_json(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"enabled", "autostart", "pairs"}, true);
  if (!d) return std::unexpected(d.error());
  SyncConfig c;
  auto enabled = d->lesen_oder<bool>("enabled", false);
  if (!enabled) return std::unexpected(enabled.error());
  auto autostart = d->lesen_oder<bool>("autostart", true);
  if (!autostart) return std::unexpected(autostart.error());
  c.enabled = *enabled;
  c.autostart = *autostart;
  if (const auto* p = d->feld("pairs")) {
    if (!p->is_array()) return std::unexpected(json::falscher_typ(*p, "a sequence"));
    c.pairs.assign(p->begin(), p->end());
  }
  return c;
}

SyncConfig sync_config_laden(framework::App& app) {
  auto store = app.store();
  if (!store) return {};
  auto wert = (*store)->get("sync");
  if (!wert) return {};
  auto c = sync_config_aus_json(*wert);
  return c ? *c : SyncConfig{};
}

}  // namespace kv::sync
