#include "veracrypt/befehle.hpp"

#include "app/app_state.hpp"
#include "app/sprache.hpp"

namespace kv::veracrypt {

app::BefehlErgebnis container_close_all(app::Befehlskontext& k) {
  auto& c = *k.state.container;
  std::lock_guard lock(c.mutex);
  if (c.offen.empty()) return app::ok();
  // Mounting is not part of this build, so an open container cannot be closed here either.
  return std::unexpected(ApiFehler::other(
      text_nach_sprache("Diese Funktion ist in dieser Version noch nicht verfügbar (container_close_all).",
                        "This feature is not available in this version yet (container_close_all).")));
}

}  // namespace kv::veracrypt
