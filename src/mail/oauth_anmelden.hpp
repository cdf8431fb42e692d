#pragma once
// The browser sign-in of a mail account: authorization code with PKCE, the
// redirect received on a short-lived listener on the loopback addresses
// (127.0.0.1 and ::1, one port; the redirect names http://localhost:<port>),
// and the code exchanged for a refresh token.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"

namespace kv::mail {

struct OAuthErgebnis {
  std::string email;  // the signed-in mailbox; may be empty
  Geheim refresh_token;
};

// Opens an address in the user's browser; the error is the system's text.
using AdresseOeffnen = std::function<std::expected<void, std::string>(const std::string&)>;

// 300 seconds; test builds take KORVANE_OAUTH_FRIST (seconds) instead.
std::chrono::seconds oauth_anmelde_frist();

// Signs in with the provider. With an expected address the claim must match
// it; without a claim in the id_token a Microsoft account asks Graph's
// "/me" for its address.
std::expected<OAuthErgebnis, ApiFehler> mail_oauth_anmelden(std::string_view anbieter_id,
                                                            const std::optional<std::string>& erwartet,
                                                            const AdresseOeffnen& oeffnen);

// The "email", "preferred_username" or "upn" claim (the first string with
// an "@") of an id_token's unverified payload.
std::optional<std::string> id_token_adresse(std::string_view id_token);

// True for an empty claim, else for equal trimmed, lower-cased texts.
bool adresse_passt(std::string_view claim, std::string_view erwartet);

// The pages the browser gets for a valid and any other callback.
extern const std::string_view kSeiteOk;
extern const std::string_view kSeiteUngueltig;

}  // namespace kv::mail
