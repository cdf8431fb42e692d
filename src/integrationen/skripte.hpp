#pragma once
// The scripts the back end runs in an integration window's page. Every value
// goes in as a JSON string literal, and each script checks the page's origin
// itself before it touches a field.
#include <span>
#include <string>
#include <string_view>

#include "integrationen/manifest.hpp"

namespace kv::integrationen {

// Fills the sign-in form (and clicks submit 150 ms later) when the page's
// origin is the expected one.
std::string autofill_skript(const Fill& fill, std::string_view benutzer, std::string_view passwort,
                            std::string_view ursprung);
// Types a one-time code into the page's code field when the page is on one of
// the https origins; answers whether it did.
std::string totp_skript(std::string_view code, std::span<const std::string> https_urspruenge);

}  // namespace kv::integrationen
