/*
 * Takes integration windows down in a fixed order: the session is captured while the window still
 * exists, then the window is destroyed, its registry entry erased and its closing mark cleared.
 * The registry and the marks in schliessen_laeuft have a mutex each, and neither is held while
 * waiting for a window to go. A failed capture does not keep a window open.
 */
#include <vector>

#include "app/app_state.hpp"

#include "integrationen/ansicht_warten.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/sitzung.hpp"
#include "util/ergebnis.hpp"

namespace kv::integrationen {

void integ_fenster_schliessen(framework::App& app, IntegZustand& integ, const std::string& label) {
  {
    std::lock_guard lock(integ.schliessen_mutex);
    integ.schliessen_laeuft.insert(label);
  }
  (void)fenster_zerstoeren_abwarten(app, label);
  {
    std::lock_guard lock(integ.fenster_mutex);
    integ.fenster.erase(label);
  }
  std::lock_guard lock(integ.schliessen_mutex);
  if (auto it = integ.schliessen_laeuft.find(label); it != integ.schliessen_laeuft.end())
    integ.schliessen_laeuft.erase(it);
}

// Sets no closing mark itself and just removes one, if present, at the end.
void integ_schliessen_aufgabe(framework::App& app, std::shared_ptr<IntegZustand> integ, const std::string& label) {
  if (tresor_ist_offen(*integ)) (void)integ_sitzung_sichern(app, *integ, label);
  (void)fenster_zerstoeren_abwarten(app, label);
  {
    std::lock_guard lock(integ->fenster_mutex);
    integ->fenster.erase(label);
  }
  {
    std::lock_guard lock(integ->schliessen_mutex);
    if (auto it = integ->schliessen_laeuft.find(label); it != integ->schliessen_laeuft.end())
      integ->schliessen_laeuft.erase(it);
  }
  app.emit("integ-geaendert", nullptr);
}

void integ_sitzungen_beenden(std::shared_ptr<IntegZustand> integ, framework::App& app, std::stop_token stop) {
  std::vector<std::string> labels;
  {
    // The labels are copied out because integ_fenster_schliessen takes this same mutex and erases
    // from the map being walked.
    std::lock_guard lock(integ->fenster_mutex);
    for (const auto& [label, _] : integ->fenster) labels.push_back(label);
  }
  for (const auto& label : labels) {
    if (stop.stop_requested()) return;
    if (tresor_ist_offen(*integ)) (void)integ_sitzung_sichern(app, *integ, label, stop);
    // A stop during the capture leaves this window open and registered, and no event is sent.
    if (stop.stop_requested()) return;
    integ_fenster_schliessen(app, *integ, label);
  }
  app.emit("integ-geaendert", nullptr);
}

std::expected<void, ApiFehler> integ_schliessen_mit(framework::App& app, IntegZustand& integ, const Manifest& m) {
  const std::string label = integ_label(m.id);
  // The result is held back so that the window closes even when the capture failed; the error is
  // returned afterwards.
  auto gesichert = integ_sitzung_sichern_mit(app, integ, m, label);
  integ_fenster_schliessen(app, integ, label);
  app.emit("integ-geaendert", nullptr);
  if (!gesichert) return std::unexpected(std::move(gesichert).error());
  return {};
}

app::BefehlErgebnis integ_schliessen(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(const Manifest* m, manifest_finden(id));
  KV_TRY(integ_schliessen_mit(k.app, *k.state.integ, *m));
  return app::ok();
}

}  // namespace kv::integrationen
