/*
 * Keeps the tray icon, its menu and its tooltip in step with the mirror. tray_create makes or
 * removes the icon, tray_ereignis turns the id of a click into an action on the app or the engine,
 * and tray_tooltip_text puts a status object into words. Nothing is stored here between calls: the
 * app is asked whether an icon exists, and the pause state is read from the engine or the status.
 */
#include "sync/tray.hpp"

#include <cstdio>

#include "app/fenster_regeln.hpp"
#include "basis/sprache.hpp"
#include "sync/engine.hpp"

namespace kv::sync {

namespace {

std::string pause_text(bool pausiert) {
  return std::string(pausiert ? tr("Synchronisation fortsetzen", "Resume sync") : tr("Synchronisation pausieren", "Pause sync"));
}

// The checks go by rank: off hides paused, paused hides a running pair, and a running pair hides
// another that needs attention. A pair with done 3 and total 10 gives "running (3 of 10)".
std::string zustandswort(const nlohmann::ordered_json& s) {
  if (!s.value("enabled", false)) return std::string(tr("aus", "off"));
  if (s.value("paused", false)) return std::string(tr("pausiert", "paused"));
  // The conditional yields a copy of the pairs, not a reference into s; binding it to a const
  // reference keeps it alive for both loops.
  const auto& paare = s.contains("pairs") ? s["pairs"] : nlohmann::ordered_json::array();
  for (const auto& p : paare)
    if (p.value("state", "") == "syncing") {
      const std::string done = std::to_string(p.value("done", std::uint64_t{0}));
      const std::string total = std::to_string(p.value("total", std::uint64_t{0}));
      return std::string(tr("läuft (", "running (")) + done + std::string(tr(" von ", " of ")) + total + ")";
    }
  for (const auto& p : paare) {
    const std::string z = p.value("state", "");
    if (z == "full" || z == "confirm" || z == "error") return std::string(tr("Achtung – bitte Programm öffnen", "Attention – please open the program"));
  }
  return std::string(tr("alles synchron", "all in sync"));
}

}  // namespace

void tray_create(framework::App& app, bool on) {
  if (!on) {
    app.tray_entfernen();
    return;
  }
  if (app.tray_vorhanden()) return;
  auto r = app.tray_erstellen("Korvane Download", {{"open", std::string(tr("Öffnen", "Open"))},
                                                   {"pause", pause_text(false)},
                                                   {"quit", std::string(tr("Beenden", "Quit"))}});
  if (!r) std::fprintf(stderr, "Tray-Symbol konnte nicht erstellt werden: %s\n", r.error().c_str());
}

void tray_ereignis(framework::App& app, SyncEngine* engine, std::string_view id) {
  if (id == "quit") {
    app.beenden(0);
  } else if (id == "open" || id.empty()) {
    app::hauptfenster_zeigen(app);
  } else if (id == "pause" && engine) {
    // The opposite of the engine's current flag goes to the engine and to the label alike, so the
    // two agree.
    const bool pausiert = !engine->pausiert.load();
    sync_pause_set(*engine, pausiert);
    app.tray_beschriften("pause", pause_text(pausiert));
  }
}

std::string tray_tooltip_text(const nlohmann::ordered_json& status) {
  return std::string(tr("Korvane Download – Synchronisation: ", "Korvane Download – sync: ")) + zustandswort(status);
}

}  // namespace kv::sync
