#include <vector>

#include "integrationen/befehle.hpp"
#include "integrationen/fenster.hpp"
#include "integrationen/sitzung.hpp"

namespace kv::integrationen {

namespace {

bool tresor_offen(IntegZustand& integ) {
  if (!integ.tresor) return false;
  std::lock_guard lock(integ.tresor->mutex);
  return tresor::offen(integ.tresor->zustand);
}

}  // namespace

void integ_fenster_schliessen(framework::App& app, IntegZustand& integ, const std::string& label) {
  {
    std::lock_guard lock(integ.schliessen_mutex);
    integ.schliessen_laeuft.insert(label);
  }
  app.auf_hauptthread([&app, label] {
    if (app.fenster_existiert(label)) app.fenster_zerstoeren(label);
  });
  {
    std::lock_guard lock(integ.fenster_mutex);
    integ.fenster.erase(label);
  }
  std::lock_guard lock(integ.schliessen_mutex);
  if (auto it = integ.schliessen_laeuft.find(label); it != integ.schliessen_laeuft.end())
    integ.schliessen_laeuft.erase(it);
}

void integ_schliessen_aufgabe(framework::App& app, std::shared_ptr<IntegZustand> integ, const std::string& label) {
  if (tresor_offen(*integ)) (void)integ_sitzung_sichern(app, *integ, label);
  app.auf_hauptthread([&app, label] {
    if (app.fenster_existiert(label)) app.fenster_zerstoeren(label);
  });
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
    std::lock_guard lock(integ->fenster_mutex);
    for (const auto& [label, _] : integ->fenster) labels.push_back(label);
  }
  for (const auto& label : labels) {
    if (stop.stop_requested()) return;
    if (tresor_offen(*integ)) (void)integ_sitzung_sichern(app, *integ, label, stop);
    if (stop.stop_requested()) return;
    integ_fenster_schliessen(app, *integ, label);
  }
  app.emit("integ-geaendert", nullptr);
}

app::BefehlErgebnis integ_schliessen(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
