#pragma once
// The attachment picker of the mail composer.
#include "basis/befehl.hpp"

namespace kv::app {

// Opens our open dialog ("Anhang wählen", several files), checks every chosen
// file, remembers its path in the picker set and answers [{pfad, name,
// groesse}, ...]; [] when cancelled. The first refused file ends the call;
// files accepted before it stay remembered.
BefehlErgebnis mail_anhaenge_waehlen(Befehlskontext& k);

}  // namespace kv::app
