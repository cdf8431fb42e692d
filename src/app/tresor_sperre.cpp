/*
 * Drops the open vault together with what other modules took from it, on request or after idle
 * time. The background task calls the check every round, and the check calls the same locking
 * routine as a request does, then resets the activity instant and tells the page.
 */
#include "app/tresor_sperre.hpp"

#include "app/app_state.hpp"
#include "framework/app.hpp"
#include "integrationen/fenster.hpp"
#include "kalender/abgleich.hpp"
#include "ssh/verbinden.hpp"

namespace kv::app {

void tresor_sperren(framework::App& app, AppState& state) {
  // The sessions reach the vault before the database leaves memory.
  if (state.integ) integrationen::integ_sitzungen_beenden(state.integ, app);
  if (state.kalender) kalender::graph_tokens_wischen(*state.kalender);
  if (state.ssh) ssh::tresor_verbindungsdaten_vergessen(*state.ssh);
  if (state.tresor) state.tresor->sperren();
}

bool auto_sperre_pruefen(framework::App& app, AppState& state, std::chrono::steady_clock::time_point jetzt) {
  auto& h = *state.tresor;
  {
    // Each mutex is held only for its read, so tresor_sperren below starts with neither held.
    std::lock_guard lock(h.mutex);
    if (!tresor::offen(h.zustand)) return false;
  }
  std::chrono::steady_clock::time_point letzte;
  {
    std::lock_guard lock(h.aktivitaet_mutex);
    letzte = h.letzte_aktivitaet;
  }
  // An instant before the last activity counts as no idle time, and fractions are cut off:
  // 1199.999 s stays 1199 and does not lock.
  const auto leerlauf = jetzt > letzte ? std::chrono::duration_cast<std::chrono::seconds>(jetzt - letzte)
                                       : std::chrono::seconds{0};
  if (leerlauf < kAutoSperreNach) return false;
  tresor_sperren(app, state);
  h.beruehren();
  app.emit("tresor-gesperrt", nullptr);
  return true;
}

runtime::Aufgabe tresor_auto_sperre_starten(framework::App& app, std::weak_ptr<AppState> state) {
  return runtime::Laufzeit::global().dauerhaft("tresor-auto-sperre", [&app, state](std::stop_token stop) {
    // The state is held only during a round, so this task never keeps it alive.
    while (runtime::schlafen(stop, kAutoSperreTakt)) {
      auto s = state.lock();
      if (!s) return;
      (void)auto_sperre_pruefen(app, *s, std::chrono::steady_clock::now());
    }
  });
}

}  // namespace kv::app
