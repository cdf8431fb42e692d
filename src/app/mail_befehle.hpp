#pragma once
// The page's mail commands for folders, message lists, search, the read
// flag and deletion. Each runs as a task; arguments are read in table order.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis mail_ordner(Befehlskontext& k);
BefehlErgebnis mail_nachrichten(Befehlskontext& k);
BefehlErgebnis mail_suchen(Befehlskontext& k);
BefehlErgebnis mail_flag_gelesen(Befehlskontext& k);
BefehlErgebnis mail_nachricht_loeschen(Befehlskontext& k);

}  // namespace kv::app
