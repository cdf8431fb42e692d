#include "sync/tray.hpp"

#include <cstdio>

#include "app/fenster_regeln.hpp"
#include "app/sprache.hpp"

namespace kv::sync {

void tray_create(framework::App& app, bool enabled) {
  if (!enabled) return;
  auto r = app.tray_erstellen("Korvane Download",
                              {{"open", std::string(kv::tr("Öffnen", "Open"))}, {"quit", std::string(kv::tr("Beenden", "Quit"))}});
  if (!r) std::fprintf(stderr, "tray: %s\n", r.error().c_str());
}

void tray_ereignis(framework::App& app, std::string_view id) {
  if (id == "quit")
    app.beenden(0);
  else if (id == "open" || id.empty())
    app::hauptfenster_zeigen(app);
}

}  // namespace kv::sync
