#pragma once
// Storing an integration's sign-in data in its vault entry: user name and
// password, the one-time-password key, the API key. Each checks the
// manifest's driver and its value before anything is read or written.
#include <expected>
#include <optional>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "integrationen/manifest.hpp"
#include "tresor/kdbx/bytes.hpp"
#include "tresor/zustand.hpp"

namespace kv::integrationen {

// User name (trimmed, always stored) and password (exactly as given; none
// keeps the stored one).
std::expected<void, ApiFehler> zugang_speichern_mit(tresor::TresorHalter& tresor, const Manifest& m,
                                                    std::string_view benutzer,
                                                    const std::optional<tresor::kdbx::SecretString>& passwort);
// A Base32 key or an otpauth address, stored as an otpauth address; a blank
// text removes the stored key.
std::expected<void, ApiFehler> totp_speichern_mit(tresor::TresorHalter& tresor, const Manifest& m,
                                                  std::string_view schluessel);
// The API key, trimmed, as the entry's password, with the time of this
// sign-in; tells the page "integ-geaendert" once stored.
std::expected<void, ApiFehler> apikey_speichern_mit(framework::App& app, tresor::TresorHalter& tresor, const Manifest& m,
                                                    std::string_view key);

}  // namespace kv::integrationen
