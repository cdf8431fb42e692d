#pragma once
// The calendar commands of the page.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis kalender_abgleich(Befehlskontext& k);
BefehlErgebnis kalender_termine(Befehlskontext& k);
BefehlErgebnis kalender_termin_speichern(Befehlskontext& k);
BefehlErgebnis kalender_termin_loeschen(Befehlskontext& k);
BefehlErgebnis kalender_antworten(Befehlskontext& k);

}  // namespace kv::app
