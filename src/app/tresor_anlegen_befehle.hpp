#pragma once
// The vault commands that bring a vault into being and show it: creating,
// importing, new key files, the entry tree, comparing with a backup and
// taking entries back from it.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis tresor_create(Befehlskontext& k);
BefehlErgebnis tresor_import(Befehlskontext& k);
BefehlErgebnis tresor_keyfile_create(Befehlskontext& k);
BefehlErgebnis tresor_tree(Befehlskontext& k);
BefehlErgebnis tresor_sicherung_vergleichen(Befehlskontext& k);
BefehlErgebnis tresor_eintraege_zurueckholen(Befehlskontext& k);

}  // namespace kv::app
