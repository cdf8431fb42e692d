#pragma once
// Small commands of the application shell that have no module of their own,
// including the four answered by the dispatcher itself.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis sprache_setzen(Befehlskontext& k);
BefehlErgebnis server_url(Befehlskontext& k);
BefehlErgebnis media_extern_status(Befehlskontext& k);
BefehlErgebnis kalender_benachrichtigung_test(Befehlskontext& k);
BefehlErgebnis kalender_benachrichtigung_erlauben(Befehlskontext& k);
BefehlErgebnis software_aktualisieren_abbrechen(Befehlskontext& k);

}  // namespace kv::app
