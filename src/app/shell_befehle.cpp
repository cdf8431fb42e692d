#include "app/shell_befehle.hpp"

#include "api/dienst_basis.hpp"
#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "media/player_suche.hpp"

namespace kv::app {

BefehlErgebnis sprache_setzen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto sprache, k.arg<std::string>("sprache"));
  sprache_einstellen(sprache);
  return ok();
}

BefehlErgebnis server_url(Befehlskontext&) { return ok(dienst_basis()); }

BefehlErgebnis media_extern_status(Befehlskontext&) {
  return ok(media::player_status(media::player_suchen(media::software_standardordner())));
}

BefehlErgebnis kalender_benachrichtigung_test(Befehlskontext& k) {
  KV_TRY(benachrichtigung_senden(k.app, "📅 Korvane",
                                 tr("So sehen Termin-Erinnerungen aus.", "This is what event reminders look like.")));
  return ok();
}

BefehlErgebnis kalender_benachrichtigung_erlauben(Befehlskontext&) { return ok(true); }

// No software update queue exists in this build, so there is nothing to cancel.
BefehlErgebnis software_aktualisieren_abbrechen(Befehlskontext&) { return ok(); }

}  // namespace kv::app
