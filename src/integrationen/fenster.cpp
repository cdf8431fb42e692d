#include "integrationen/fenster.hpp"

#include <vector>

namespace kv::integrationen {

namespace {

// Capturing a window's session into the vault comes with the integration
// entries; until then nothing is saved, open vault or not.
void sitzung_sichern_wenn_offen(IntegZustand& integ, std::string_view) {
  if (!integ.tresor) return;
  std::lock_guard lock(integ.tresor->mutex);
  (void)tresor::offen(integ.tresor->zustand);
}

}  // namespace

bool ist_integ_label(std::string_view label) { return label.size() >= 6 && label.starts_with("integ-"); }

void integ_fenster_abschluss(framework::App& app, const std::string& label, std::shared_ptr<IntegZustand> integ) {
  sitzung_sichern_wenn_offen(*integ, label);
  app.auf_hauptthread([&app, label] { app.fenster_zerstoeren(label); });
  {
    std::lock_guard lock(integ->fenster_mutex);
    integ->offen.erase(label);
  }
  {
    std::lock_guard lock(integ->schliessend_mutex);
    if (auto it = integ->schliessend.find(label); it != integ->schliessend.end()) integ->schliessend.erase(it);
  }
  app.emit("integ-geaendert", nullptr);
}

void integ_sitzungen_beenden(std::shared_ptr<IntegZustand> integ, framework::App& app, std::stop_token stop) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(integ->fenster_mutex);
    for (const auto& [label, _] : integ->offen) labels.push_back(label);
  }
  for (const auto& label : labels) {
    if (stop.stop_requested()) return;
    sitzung_sichern_wenn_offen(*integ, label);
    app.auf_hauptthread([&app, label] { app.fenster_zerstoeren(label); });
    std::lock_guard lock(integ->fenster_mutex);
    integ->offen.erase(label);
  }
  app.emit("integ-geaendert", nullptr);
}

}  // namespace kv::integrationen
