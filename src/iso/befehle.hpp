#pragma once
// The page's ISO commands: catalogue, default folder, downloads, the images
// of a folder and their deletion.
#include "basis/befehl.hpp"

namespace kv::iso {

app::BefehlErgebnis iso_katalog(app::Befehlskontext& k);
app::BefehlErgebnis iso_standard_ordner(app::Befehlskontext& k);
app::BefehlErgebnis iso_laden(app::Befehlskontext& k);
app::BefehlErgebnis iso_lokal(app::Befehlskontext& k);
app::BefehlErgebnis iso_loeschen(app::Befehlskontext& k);
app::BefehlErgebnis iso_windows_sprachen(app::Befehlskontext& k);

}  // namespace kv::iso
