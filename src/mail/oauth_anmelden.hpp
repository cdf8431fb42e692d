#pragma once
// The browser sign-in of a mail account: authorization code with PKCE
// (net/oauth_pkce), the redirect received on the loopback listener
// (oauth_rueckruf), the code exchanged for a refresh token, and the
// signed-in mailbox (oauth_identitaet).
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "mail/oauth_identitaet.hpp"
#include "mail/oauth_rueckruf.hpp"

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

}  // namespace kv::mail
