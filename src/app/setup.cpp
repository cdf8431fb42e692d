#include "app/setup.hpp"

#include "app/berechtigungen.hpp"
#include "app/verteiler.hpp"
#include "settings/settings.hpp"

namespace kv::app {

std::shared_ptr<AppState> setup(framework::App& app, const StartOptionen&) {
  auto state = std::make_shared<AppState>();

  // Download settings and the restored queue.
  const settings::Settings s = settings::settings_lesen(app);
  state->warteschlange = std::make_shared<downloads::Warteschlange>();
  {
    auto& w = *state->warteschlange;
    w.jobs = downloads::warteschlange_laden(downloads::warteschlange_pfad(app.datenordner()));
    for (const auto& job : w.jobs)
      if (job.is_object() && job.contains("id") && job["id"].is_number_unsigned())
        w.naechste_id = std::max(w.naechste_id, job["id"].get<std::uint64_t>() + 1);
  }
  downloads::einstellungen_uebernehmen(*state->warteschlange, s.parallel, static_cast<std::uint8_t>(s.onConflict),
                                       s.bandwidthKbps);

  // Folder-sync configuration.
  state->sync = std::make_shared<SyncZustand>();
  state->sync->konfig = sync::sync_config_laden(app);
  return state;
}

std::shared_ptr<framework::Bruecke> bruecke_bauen(framework::App& app, std::shared_ptr<AppState> state) {
  return std::make_shared<framework::Bruecke>(
      app, zugriffsliste(), [&app, state](framework::Aufruf& aufruf) { return befehl_verteilen(app, state, aufruf); });
}

}  // namespace kv::app
