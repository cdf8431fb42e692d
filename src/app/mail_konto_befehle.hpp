#pragma once
// The mail account commands of the page: the account list, saving an
// account, the shared mailboxes of a Microsoft account and the browser
// sign-in of an OAuth account.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis mail_konten(Befehlskontext& k);
BefehlErgebnis mail_speichern(Befehlskontext& k);
BefehlErgebnis mail_shared_setzen(Befehlskontext& k);
BefehlErgebnis mail_oauth_login(Befehlskontext& k);

}  // namespace kv::app
