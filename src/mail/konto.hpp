#pragma once
// A mail account as the mail client reads it from the vault, and its server
// settings: stored as host "|" port "|" "ssl" or "starttls", in JSON as the
// object {host, port, tls} or the array of these three values.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tresor/kdbx/bytes.hpp"
#include "util/json_strikt.hpp"

namespace kv::mail {

enum class MailTls : std::uint8_t { ssl, starttls };
enum class MailAuth : std::uint8_t { password, app_password, oauth2 };

struct ServerCfg {
  std::string host;
  std::uint16_t port = 0;
  MailTls tls = MailTls::ssl;
  bool operator==(const ServerCfg&) const = default;
};

// Nothing without a "|", with an empty host or with a port that is not
// 1 to 65535; blanks around the parts are ignored; a kind other than
// exactly "starttls" is TLS; a part after a third "|" is ignored.
std::optional<ServerCfg> server_text_lesen(std::string_view text);
// The trimmed host, "|", the port, "|", "ssl" or "starttls".
std::string server_text(const ServerCfg& cfg);

// The JSON forms: every key exactly once, port 0 to 65535, tls "ssl" or
// "starttls"; the error is the reader's description.
std::expected<ServerCfg, std::string> server_json_lesen(const nlohmann::json& v);
nlohmann::ordered_json server_json(const ServerCfg& cfg);

// "password", "app-password", "oauth2".
std::string_view mail_auth_text(MailAuth a);

// The sign-in data of one account.
struct MailKonto {
  std::string adresse;
  std::string anbieterId;
  ServerCfg imap;
  ServerCfg smtp;
  MailAuth auth = MailAuth::password;
  std::optional<tresor::kdbx::SecretString> passwort;
  std::optional<tresor::kdbx::SecretString> oauthRefresh;
  std::vector<std::string> shared;
};

// "outlook" and "m365" go through Microsoft Graph.
inline bool nutzt_graph(std::string_view anbieter_id) { return anbieter_id == "outlook" || anbieter_id == "m365"; }

}  // namespace kv::mail

namespace kv::json {

// A ServerCfg argument or field, read as server_json_lesen does.
template <>
inline std::expected<mail::ServerCfg, std::string> lesen<mail::ServerCfg>(const Json& v) {
  return mail::server_json_lesen(v);
}

}  // namespace kv::json
