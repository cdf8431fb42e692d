#pragma once
// The OAuth sign-in of an integration in the system browser: endpoints
// found, the listener bound on 127.0.0.1 (the manifest's fixed port or a free
// one), the authorization address opened, the redirect awaited through the
// callback server (at most 300 seconds, cancellable), the code exchanged for
// the tokens, an ID token's nonce compared, and the tokens stored with the
// window session of the previous record in the integration's vault entry.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>

#include "api/fehler.hpp"
#include "app/app_state.hpp"
#include "integrationen/manifest.hpp"
#include "tresor/dienste_integ.hpp"

namespace kv::integrationen {

struct IntegZustand;

// What the sign-in needs of the command: the manifest and its OAuth
// settings, the instance address, and the entry read before it (its stored
// session goes over into the new record).
struct OauthAnmeldung {
  const Manifest& manifest;
  const OauthKonfig& oauth;
  std::optional<std::string> instanz;
  std::optional<std::string> geheimnis;  // the entry's stored text; wiped by the caller
};

// Runs the sign-in to its end: success once the tokens are stored and
// `integ-geaendert` is sent. A stop of the command ends the wait as a cancel.
std::expected<void, ApiFehler> oauth_anmelden(framework::App& app, IntegZustand& integ, tresor::TresorHalter& tresor,
                                              const OauthAnmeldung& a, std::stop_token stop = {});

// Drops the cancel handle of the waiting sign-in, if there is one.
void oauth_abbrechen(IntegZustand& integ);

// The longest wait for the browser: 300 seconds (test builds:
// KORVANE_OAUTH_FRIST).
std::chrono::seconds oauth_warte_frist();

}  // namespace kv::integrationen
