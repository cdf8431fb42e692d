#pragma once
// The saved sign-in: user name and password as compact JSON in the credential
// store entry "login". One per system user account.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"

namespace kv::api {

struct Credentials {
  std::string username;
  Geheim password;
};

inline constexpr const char* LOGIN_EINTRAG = "login";

// {"username":...,"password":...}, compact.
Geheim credentials_json(const Credentials& c);

// An object with both strings (keys in any order, others skipped, no key
// twice) or an array of two strings; anything else is absent.
std::optional<Credentials> credentials_lesen(std::string_view text);

// Never fails: every problem reads as nothing saved.
std::optional<Credentials> zugangsdaten_lesen();
std::expected<void, ApiFehler> zugangsdaten_speichern(const Credentials& c);
// Deleting when nothing is saved succeeds.
std::expected<void, ApiFehler> zugangsdaten_loeschen();

}  // namespace kv::api
