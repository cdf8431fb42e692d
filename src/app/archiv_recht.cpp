#include "app/archiv_recht.hpp"

#include "app/app_state.hpp"

namespace kv::app {

BefehlErgebnis media_archiv(Befehlskontext& k) {
  KV_TRY_ASSIGN(bool erlaubt, k.arg<bool>("erlaubt"));
  if (k.state.media) k.state.media->archiv.store(erlaubt);
  return ok();
}

}  // namespace kv::app
