#pragma once
// The page's drive commands and the drive's part of signing out and of a
// password change.
#include <memory>

#include "basis/befehl.hpp"

namespace kv::api {
struct SitzungsHaken;
}

namespace kv::cloud {

struct DriveState;

app::BefehlErgebnis drive_status(app::Befehlskontext& k);
app::BefehlErgebnis drive_unmount(app::Befehlskontext& k);
app::BefehlErgebnis drive_set_auto(app::Befehlskontext& k);
app::BefehlErgebnis drive_mount(app::Befehlskontext& k);

// Fills laufwerk_stoppen, laufwerk_gemountet and laufwerk_neu_einhaengen.
void laufwerk_haken_setzen(api::SitzungsHaken& haken, const std::shared_ptr<DriveState>& drive);

}  // namespace kv::cloud
