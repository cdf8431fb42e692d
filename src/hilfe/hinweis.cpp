#include "hilfe/hinweis.hpp"

#include <mutex>

namespace kv::hilfe {

namespace {

struct Steuerung {
  std::mutex mutex;
  bool gewaehrt = false;
};

Steuerung& steuerung() {
  static Steuerung s;
  return s;
}

}  // namespace

bool steuerung_aktiv() {
  std::lock_guard lock(steuerung().mutex);
  return steuerung().gewaehrt;
}

void steuerung_gewaehren() {
  std::lock_guard lock(steuerung().mutex);
  steuerung().gewaehrt = true;
}

void hilfe_steuerung_beenden() {
  std::lock_guard lock(steuerung().mutex);
  steuerung().gewaehrt = false;
}

void hilfe_hinweis_schliessen(framework::App& app) {
  for (const auto& label : app.fenster_labels())
    if (label.starts_with("hilfe-hinweis")) app.fenster_zerstoeren(label);
  app.kurzbefehl_freigeben(NOTAUS_TASTE);
}

void hilfe_notaus_taste(framework::App& app, std::string_view, bool gedrueckt) {
  if (!gedrueckt) return;
  hilfe_steuerung_beenden();
  app.emit_an("main", "hilfe-not-aus", nullptr);
  hilfe_steuerung_beenden();
  hilfe_hinweis_schliessen(app);
}

}  // namespace kv::hilfe
