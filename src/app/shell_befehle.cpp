/*
 * Command handlers that hand their work to helpers of other modules and wrap the outcome as a
 * BefehlErgebnis; a bad argument or a failed notification leaves through the KV_TRY macros before
 * ok() is reached.
 */
#include "app/shell_befehle.hpp"

#include "api/dienst_basis.hpp"
#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "media/player_suche.hpp"
#include "app/app_state.hpp"
#include "software/ordner.hpp"
#include "software/warteschlange.hpp"

namespace kv::app {

BefehlErgebnis sprache_setzen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto sprache, k.arg<std::string>("sprache"));
  // Reached only with a readable argument; a refused one leaves the language as it was.
  sprache_einstellen(sprache);
  return ok();
}

BefehlErgebnis server_url(Befehlskontext&) { return ok(dienst_basis()); }

BefehlErgebnis media_extern_status(Befehlskontext&) {
  return ok(media::player_status(media::player_suchen(software::software_standardordner())));
}

BefehlErgebnis kalender_benachrichtigung_test(Befehlskontext& k) {
  KV_TRY(benachrichtigung_senden(k.app, "📅 Korvane",
                                 tr("So sehen Termin-Erinnerungen aus.", "This is what event reminders look like.")));
  return ok();
}

// Answers true unconditionally: nothing is asked of the system and the context stays unused.
BefehlErgebnis kalender_benachrichtigung_erlauben(Befehlskontext&) { return ok(true); }

// Answered by the dispatcher itself: the running update stops before its next program.
BefehlErgebnis software_aktualisieren_abbrechen(Befehlskontext& k) {
  software::aktualisieren_abbrechen(*k.state.software_zustand);
  return ok();
}

}  // namespace kv::app
