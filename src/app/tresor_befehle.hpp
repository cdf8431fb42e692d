#pragma once
// The vault commands of the page: status, activity, unlocking and locking, the location,
// the backup list and the save retry, entries, clipboard and
// generator, replacing, key change and restore.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis tresor_status(Befehlskontext& k);
BefehlErgebnis tresor_beruehren(Befehlskontext& k);
BefehlErgebnis tresor_open(Befehlskontext& k);
BefehlErgebnis tresor_lock(Befehlskontext& k);
BefehlErgebnis tresor_ort(Befehlskontext& k);
BefehlErgebnis tresor_sicherungen(Befehlskontext& k);
BefehlErgebnis tresor_erneut_speichern(Befehlskontext& k);
BefehlErgebnis tresor_suche_abbrechen(Befehlskontext& k);
BefehlErgebnis tresor_generate(Befehlskontext& k);
BefehlErgebnis tresor_copy(Befehlskontext& k);
BefehlErgebnis tresor_entry(Befehlskontext& k);
BefehlErgebnis tresor_save_entry(Befehlskontext& k);
BefehlErgebnis tresor_delete_entry(Befehlskontext& k);
BefehlErgebnis tresor_add_group(Befehlskontext& k);
BefehlErgebnis tresor_ersetzen(Befehlskontext& k);
BefehlErgebnis tresor_schluessel_aendern(Befehlskontext& k);
BefehlErgebnis tresor_sicherung_einsetzen(Befehlskontext& k);
BefehlErgebnis tresor_pruefen(Befehlskontext& k);
BefehlErgebnis tresor_otp_aus_quelle(Befehlskontext& k);
BefehlErgebnis tresor_schluessel_suchen(Befehlskontext& k);

}  // namespace kv::app
