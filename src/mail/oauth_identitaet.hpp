#pragma once
// Who signed in: the address claim of an id_token, the mailbox Graph names
// for an access token, and whether a claim matches the expected address.
#include <optional>
#include <string>
#include <string_view>

namespace kv::mail {

// The "email", "preferred_username" or "upn" claim (the first string with
// an "@") of an id_token's unverified payload.
std::optional<std::string> id_token_adresse(std::string_view id_token);

// The mailbox address Graph's "/me" names for the token's user ("mail",
// else "userPrincipalName"); nothing when it names none.
std::optional<std::string> graph_adresse(const std::string& access_token);

// True for an empty claim, else for equal trimmed, lower-cased texts.
bool adresse_passt(std::string_view claim, std::string_view erwartet);

}  // namespace kv::mail
