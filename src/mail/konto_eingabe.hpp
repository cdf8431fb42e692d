#pragma once
// What the page hands the account commands, read strictly: an account to
// store (`MailSpeichern`) and the settings of a new account that signs in
// through the browser (`OAuthNeu`). Unknown keys are ignored, a key given
// twice refuses the record; the errors name the record.
#include <expected>
#include <string>

#include "mail/konto.hpp"
#include "tresor/dienste_mail.hpp"
#include "util/json_strikt.hpp"

namespace kv::mail {

struct OAuthNeu {
  std::string anzeigename;
  ServerCfg imap;
  ServerCfg smtp;
  std::string signatur;
};

}  // namespace kv::mail

namespace kv::json {

template <>
std::expected<tresor::MailSpeichern, std::string> lesen<tresor::MailSpeichern>(const Json& v);
template <>
std::expected<mail::OAuthNeu, std::string> lesen<mail::OAuthNeu>(const Json& v);

}  // namespace kv::json
