#pragma once
// Connecting an integration: the instance address the user typed, and the
// sign-in by the manifest's driver.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "integrationen/manifest.hpp"

namespace kv::integrationen {

// A typed instance address in its stored form, "https://host[:port]" (the
// host in lower case, the port unless 443); blanks around it and trailing
// slashes go, a missing scheme is taken as https. Refused with the hint text.
std::expected<std::string, ApiFehler> instanz_adresse_pruefen(std::string_view text);

// Whether the manifest still waits for the provider's app credentials.
bool integration_folgt(const Manifest& m);

// The command's core for a given manifest.
app::BefehlErgebnis integ_verbinden_mit(app::Befehlskontext& k, const Manifest& m, const std::optional<std::string>& basis);

}  // namespace kv::integrationen
