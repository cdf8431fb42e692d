#pragma once
// What an integration's OAuth sign-in sends to and reads from its provider:
// the authorization address opened in the browser, the nonce of an ID token,
// the token endpoint's answer, and the form POSTs of the token request and
// of token revocation (no redirects followed, TLS verified).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "http/http.hpp"
#include "integrationen/manifest.hpp"

namespace kv::integrationen {

// The values one sign-in draws (base64url without padding).
struct AnmeldeWerte {
  std::string verifier;   // 43 characters
  std::string challenge;  // SHA-256 of the verifier
  std::string state;      // 22 characters
  std::string nonce;      // 22 characters; sent only with the scope "openid"
};

// Whether one of the scopes is exactly "openid".
bool nonce_noetig(const OauthKonfig& o);

// The authorization address: the endpoint, "?" (or "&" when it holds a query
// already), client id, response type, redirect, the scopes joined by blanks,
// the challenge, S256, the state, the nonce when given, then the extra
// parameters by ascending key. Values are percent-encoded (all but
// A-Z a-z 0-9 - . _ ~); the endpoint, the challenge and the keys are not.
std::string anmelde_url_bauen(const OauthKonfig& o, std::string_view authorize, std::string_view redirect,
                              std::string_view challenge, std::string_view state, const std::optional<std::string>& nonce);

// The "nonce" string of an ID token's payload (the part after the first
// "."), read as base64url without padding and then as JSON; nothing when any
// of that fails. The signature is not checked.
std::optional<std::string> nonce_aus_id_token(std::string_view id_token);

// The tokens of an accepted answer; the caller wipes them.
struct TokenAntwort {
  std::string access;
  std::optional<std::string> refresh;
  std::uint64_t lebensdauer = 3600;  // seconds
  std::optional<std::string> id_token;
};

// Judges the token endpoint's answer (status and body): a body that is not
// JSON is unreadable (the parser's text without the input it last read); a
// status outside 200-299 or any member "error" (null too) is the refusal with
// the error and the first 160 characters of its description; an accepted one
// must carry "access_token" as a string.
std::expected<TokenAntwort, ApiFehler> token_antwort_lesen(long status, std::string_view koerper);

// POSTs the fields form-encoded, in their order, with "Accept:
// application/json" when asked, through a client of oauth_http_client_bauen;
// the whole exchange within oauth_http_frist. The body buffer is wiped after
// sending.
std::expected<http::Antwort, std::string> formular_posten(const http::Client& c, const std::string& url,
                                                          const std::vector<std::pair<std::string_view, std::string_view>>& felder,
                                                          bool json_erwartet);

// Asks the revocation endpoint to revoke the refresh token, then the access
// token (each when present, the empty text included), one request after the
// other; every answer and every failure is ignored.
void tokens_widerrufen(const std::string& revoke, std::string_view client_id, const std::optional<std::string>& refresh,
                       const std::optional<std::string>& access);

}  // namespace kv::integrationen
