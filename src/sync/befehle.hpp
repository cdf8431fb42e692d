#pragma once
// The page's seven folder-sync commands. They run on the main thread, take
// the engine's locks briefly and one at a time, and never wait for a pass.
#include "basis/befehl.hpp"

namespace kv::sync {

app::BefehlErgebnis sync_config(app::Befehlskontext& k);
app::BefehlErgebnis sync_save(app::Befehlskontext& k);
app::BefehlErgebnis sync_status(app::Befehlskontext& k);
app::BefehlErgebnis sync_now(app::Befehlskontext& k);
app::BefehlErgebnis sync_pause(app::Befehlskontext& k);
app::BefehlErgebnis sync_resolve_deletes(app::Befehlskontext& k);
app::BefehlErgebnis sync_retry(app::Befehlskontext& k);

}  // namespace kv::sync
