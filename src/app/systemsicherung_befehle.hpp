#pragma once
// The commands of the page "Computer-Backup": the action state, the
// restore-point tool, the cloud backup's settings and its snapshots.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis backup_status(Befehlskontext& k);
BefehlErgebnis backup_pruefen(Befehlskontext& k);
BefehlErgebnis backup_liste(Befehlskontext& k);
BefehlErgebnis backup_erstellen(Befehlskontext& k);
BefehlErgebnis backup_wiederherstellen(Befehlskontext& k);
BefehlErgebnis backup_einrichten(Befehlskontext& k);
BefehlErgebnis systemsicherung_konfig(Befehlskontext& k);
BefehlErgebnis systemsicherung_einrichten(Befehlskontext& k);
BefehlErgebnis systemsicherung_staende(Befehlskontext& k);
BefehlErgebnis systemsicherung_stand_loeschen(Befehlskontext& k);
BefehlErgebnis systemsicherung_jetzt(Befehlskontext& k);
BefehlErgebnis systemsicherung_status(Befehlskontext& k);
BefehlErgebnis systemsicherung_zurueckholen(Befehlskontext& k);

}  // namespace kv::app
