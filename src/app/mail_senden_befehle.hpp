#pragma once
// Sending mail and testing an account's connection.
#include "basis/befehl.hpp"

namespace kv::app {

// id, entwurf, von (null: the account's own mailbox), anhaenge (paths from
// the attachment picker; missing or null: none). Answers null once the
// message was handed over.
BefehlErgebnis mail_senden(Befehlskontext& k);

// id. Answers {imapOk, smtpOk, meldung}.
BefehlErgebnis mail_test(Befehlskontext& k);

}  // namespace kv::app
