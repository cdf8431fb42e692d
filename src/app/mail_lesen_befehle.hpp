#pragma once
// The page's commands for opening a message, saving one of its attachments
// and removing a mail account.
#include "basis/befehl.hpp"

namespace kv::app {

// The message as {kennung, von, an, cc, betreff, datum, text, html,
// anhaenge, einladung}; it is marked read on the server.
BefehlErgebnis mail_nachricht(Befehlskontext& k);
// Writes attachment `index` where the user chose (`ziel` "" opens our save
// dialog; any other `ziel` must have been picked in one of our dialogs) and
// answers the path written, or null when the dialog was cancelled.
BefehlErgebnis mail_anhang_speichern(Befehlskontext& k);
// Moves the account's vault entry into "Papierkorb", saves the vault, forgets
// its access tokens and drops it from the calendar; answers null.
BefehlErgebnis mail_loeschen(Befehlskontext& k);

}  // namespace kv::app
