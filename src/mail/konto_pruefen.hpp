#pragma once
// The connection test of one mail account: IMAP sign-in and SMTP sign-in
// with NOOP, or one Microsoft Graph request for Graph accounts.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::app { struct AppState; }

namespace kv::mail {

struct MailTestErgebnis {
  bool imapOk = false;
  bool smtpOk = false;
  std::string meldung;
};

// Fails only when the account cannot be read or a Graph account has no
// token; connection faults are in the result. Both sides are tried, the SMTP
// side also when IMAP failed; an SMTP text follows an IMAP text after two
// blanks.
std::expected<MailTestErgebnis, ApiFehler> mail_konto_testen(app::AppState& st, std::string_view id);

// {"imapOk", "smtpOk", "meldung"}
nlohmann::ordered_json mail_test_json(const MailTestErgebnis& e);

}  // namespace kv::mail
