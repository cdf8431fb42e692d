#include "app/setup.hpp"

#include "app/berechtigungen.hpp"
#include "app/fenster_regeln.hpp"
#include "app/verteiler.hpp"
#include "downloads/start.hpp"
#include "settings/settings.hpp"
#include "sync/tray.hpp"

namespace kv::app {

std::shared_ptr<AppState> setup(framework::App& app, const StartOptionen& optionen) {
  auto state = std::make_shared<AppState>();

  // Download settings and the restored queue.
  const settings::Settings s = settings::settings_lesen(app);
  state->warteschlange = downloads::warteschlange_starten(
      {s.parallel, static_cast<std::uint8_t>(s.onConflict), s.bandwidthKbps}, nullptr, app);

  // Folder-sync configuration.
  state->sync = std::make_shared<SyncZustand>();
  state->sync->konfig = sync::sync_config_laden(app);
  const bool sync_an = state->sync->konfig.enabled;

  zustaende_anlegen(app, *state);

  // Tray while folder sync is on; the main window unless started into the tray.
  sync::tray_create(app, sync_an);
  if (!(sync_an && optionen.minimiert)) hauptfenster_zeigen(app);
  return state;
}

std::shared_ptr<framework::Bruecke> bruecke_bauen(framework::App& app, std::shared_ptr<AppState> state) {
  return std::make_shared<framework::Bruecke>(
      app, zugriffsliste(), [&app, state](framework::Aufruf& aufruf) { return befehl_verteilen(app, state, aufruf); });
}

}  // namespace kv::app
