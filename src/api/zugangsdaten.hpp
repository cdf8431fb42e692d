#pragma once
// The saved sign-in: user name and password as compact JSON in the credential
// store entry "login". One per system user account.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "framework/app.hpp"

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
// The same, but a credential store that cannot be read is an error (Keyring).
std::expected<std::optional<Credentials>, ApiFehler> zugangsdaten_abfragen();
std::expected<void, ApiFehler> zugangsdaten_speichern(const Credentials& c);
// Deleting when nothing is saved succeeds.
std::expected<void, ApiFehler> zugangsdaten_loeschen();

// A saved sign-in that still holds a password the service no longer takes,
// because rewriting it after a password change failed. Noted in the store
// file (the user name only), so that a later start keeps the saved sign-in
// instead of deleting it as refused.
inline constexpr const char* VERALTET_SCHLUESSEL = "anmeldung_veraltet";
void zugangsdaten_veraltet_merken(framework::App& app, std::string_view benutzer);
bool zugangsdaten_veraltet(framework::App& app, std::string_view benutzer);
// Once the saved sign-in is written anew or deleted.
void zugangsdaten_veraltet_vergessen(framework::App& app);

}  // namespace kv::api
