#include "veracrypt/befehle.hpp"

#include "app/app_state.hpp"

namespace kv::veracrypt {

app::BefehlErgebnis container_close_all(app::Befehlskontext& k) {
  auto& c = *k.state.container;
  std::lock_guard lock(c.mutex);
  if (c.offen.empty()) return app::ok();
  // Mounting is not part of this build, so an open container cannot be closed here either.
  return app::nicht_gebaut(k);
}

}  // namespace kv::veracrypt
