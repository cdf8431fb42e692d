/*
 * Builds the shared application state step by step: settings and the HTTP session, the download
 * queue, folder sync, the remaining services, and last the tray and the main window. Signing in
 * and out reaches these parts through callbacks in sitzung->haken. The order matters, because
 * later parts are given earlier ones.
 */
#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "api/sitzung.hpp"
#include "app/berechtigungen.hpp"
#include "app/fenster_regeln.hpp"
#include "app/tresor_sperre.hpp"
#include "app/verteiler.hpp"
#include "downloads/sitzungs_dateidienst.hpp"
#include "downloads/start.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/erinnerungen.hpp"
#include "settings/settings.hpp"
#include "ssh/sitzung.hpp"
#include "sync/engine.hpp"
#include "sync/schleife.hpp"
#include "sync/waechter.hpp"
#include "sync/tray.hpp"
#include "rtc/befehle.hpp"
#include "systemsicherung/pruefen_task.hpp"

namespace kv::app {

std::shared_ptr<AppState> setup(framework::App& app, const StartOptionen& optionen) {
  auto state = std::make_shared<AppState>();

  // Download settings and the restored queue.
  const settings::Settings s = settings::settings_lesen(app);

  // The service session with its two HTTP clients.
  auto sitzung = api::sitzung_bauen();
  // The download queue and the sync engine below are both built on the session, so startup ends
  // here without one.
  if (!sitzung) {
    std::fprintf(stderr, "HTTP-Client konnte nicht erstellt werden: %s\n", sitzung.error().c_str());
    std::exit(1);
  }
  state->sitzung = std::move(*sitzung);
  state->warteschlange = downloads::warteschlange_starten(
      {s.parallel, s.onConflict, s.bandwidthKbps},
      std::make_shared<downloads::SitzungsDateidienst>(state->sitzung), app);
  {
    // The queue's file service is built on the session, so a shared pointer back from the
    // session's hook could form a ring that is never freed. Once the queue is gone, lock() gives
    // null and the hook does nothing.
    std::weak_ptr<downloads::Warteschlange> w = state->warteschlange;
    state->sitzung->haken.warteschlange_fortsetzen = [w] {
      if (auto q = w.lock()) downloads::warteschlange_fortsetzen(*q);
    };
    state->sitzung->haken.downloads_anhalten = [w] {
      if (auto q = w.lock()) downloads::alle_pausieren(*q);
    };
  }

  // Folder-sync configuration.
  state->sync = std::make_shared<sync::SyncEngine>(app, state->sitzung, sync::sync_config_laden(app));
  // Read once, so the tray and the main window at the end decide by the same value.
  const bool sync_an = sync::sync_enabled(*state->sync);
  {
    std::weak_ptr<sync::SyncEngine> w = state->sync;
    state->sitzung->haken.sync_anmelden = [w] {
      if (auto e = w.lock()) sync::sync_signed_in(*e);
    };
    state->sitzung->haken.sync_abmelden = [w] {
      if (auto e = w.lock()) sync::sync_signed_out(*e);
    };
  }
  sync::folders_watch(*state->sync);
  sync::sync_loop_starten(state->sync);

  // Has to precede the hooks below: a weak pointer taken from a still empty ssh or kalender would
  // never lock.
  zustaende_anlegen(app, *state);
  // Sign-out ends every SSH session.
  state->sitzung->haken.ssh_beenden = [w = std::weak_ptr(state->ssh)] {
    if (auto z = w.lock()) ssh::ssh_alle_beenden(*z);
  };
  // Sign-out ends every peer connection (they live on the main thread).
  state->sitzung->haken.rtc_beenden = [&app] { app.auf_hauptthread(rtc::rtc_alle_beenden); };
  // The calendar: the reminder task, and the sign-out's emptying.
  state->kalender_erinnerungen = kalender::erinnerungen_aufgabe(state->kalender);
  state->sitzung->haken.kalender_leeren = [w = std::weak_ptr(state->kalender)] {
    if (auto k = w.lock()) kalender::kalender_abmelden(*k);
  };
  state->tresor_auto_sperre = tresor_auto_sperre_starten(app, state);
  (void)systemsicherung::pruefen_task_starten(app, state->sitzung);

  // Tray while folder sync is on; the main window unless started into the tray.
  sync::tray_create(app, sync_an);
  // With sync off there is no tray icon to return from, so a minimised start alone still shows the
  // window.
  if (!(sync_an && optionen.minimiert)) hauptfenster_zeigen(app);
  return state;
}

// The dispatcher holds state by shared pointer, so the state lives at least as long as the bridge;
// app is held by reference and must outlive it.
std::shared_ptr<framework::Bruecke> bruecke_bauen(framework::App& app, std::shared_ptr<AppState> state) {
  return std::make_shared<framework::Bruecke>(
      app, zugriffsliste(), [&app, state](framework::Aufruf& aufruf) { return befehl_verteilen(app, state, aufruf); });
}

}  // namespace kv::app
