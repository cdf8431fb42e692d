#pragma once
// The OAuth providers of mail accounts (sign-in and token endpoints, scope
// texts, public client id) and the refresh-token grant.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"

#include <nlohmann/json.hpp>

namespace kv::mail {

struct OAuthAnbieter {
  std::string authorize;  // authorization endpoint (sign-in only)
  std::string token;      // token endpoint
  std::string scopes;     // requested at sign-in
  std::string client_id;  // may be empty: no registration with that provider
};

// Sign-in, and refresh of an account with shared mailboxes (251 bytes).
extern const std::string_view kMicrosoftScopesVoll;
// Refresh of an account without shared mailboxes (108 bytes).
extern const std::string_view kMicrosoftScopesKurz;
// The program's public client id with the Microsoft identity platform.
extern const std::string_view kMicrosoftClientId;

// Overwrites the token members of a token endpoint's reply (access_token,
// refresh_token, id_token) with zeros when it goes out of scope.
struct TokenJsonWischen {
  nlohmann::json& j;
  ~TokenJsonWischen();
};

// "outlook" and "m365": Microsoft; "gmail": Google (no client id); else nothing.
std::optional<OAuthAnbieter> oauth_anbieter(std::string_view anbieter_id);

struct TokenErneuerung {
  Geheim access_token;
  std::optional<Geheim> refresh_token;  // only a new, non-empty one
  std::int64_t expires_in = 3600;
};

// The refresh-token grant through the mail HTTP client.
std::expected<TokenErneuerung, ApiFehler> oauth_token_erneuern(const OAuthAnbieter& anbieter, std::string_view refresh_token,
                                                               std::string_view scope);

// POSTs a form to a token endpoint and reads the reply as JSON whatever its
// status; the prefix texts name the step for a failure to send.
std::expected<nlohmann::json, ApiFehler> token_formular_senden(const std::string& url, Geheim formular,
                                                               std::string_view de, std::string_view en);

// Appends "name=value" form-encoded, "&" before all but the first.
void formular_feld(std::string& out, std::string_view name, std::string_view wert);

}  // namespace kv::mail
