#pragma once
// Filling the sign-in form and typing the one-time code in an integration
// window: the commands' cores for a given manifest.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "app/app_state.hpp"
#include "basis/befehl.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"
#include "util/url.hpp"

namespace kv::integrationen {

// "https://host" with ":port" unless it is 443.
std::string ursprung_text(const Ursprung& u);

// The local clock in unix seconds moved by a clock offset of at least 3
// seconds either way (a smaller one is taken as noise); never below 0.
std::uint64_t totp_zeit(std::int64_t lokal, std::optional<std::int64_t> abweichung);

app::BefehlErgebnis integ_fuellen_mit(framework::App& app, app::AppState& state, const Manifest& m);
// {"code","rest","eingefuegt"}.
std::expected<framework::AntwortJson, ApiFehler> integ_totp_einfuegen_mit(framework::App& app, app::AppState& state,
                                                                          const Manifest& m);

}  // namespace kv::integrationen
