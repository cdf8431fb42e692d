#pragma once
// The two-factor commands of the page: the code list, order, adding,
// removing, copying a code, the clock offset, the emergency list, and the
// import of export files.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis auth_liste(Befehlskontext& k);
BefehlErgebnis auth_reihenfolge(Befehlskontext& k);
BefehlErgebnis auth_hinzufuegen(Befehlskontext& k);
BefehlErgebnis auth_entfernen(Befehlskontext& k);
BefehlErgebnis auth_entfernen_viele(Befehlskontext& k);
BefehlErgebnis auth_kopieren(Befehlskontext& k);
BefehlErgebnis auth_uhr(Befehlskontext& k);
BefehlErgebnis auth_notfall(Befehlskontext& k);
BefehlErgebnis auth_import_pruefen(Befehlskontext& k);
BefehlErgebnis auth_import_uebernehmen(Befehlskontext& k);
BefehlErgebnis auth_import_verwerfen(Befehlskontext& k);

}  // namespace kv::app
