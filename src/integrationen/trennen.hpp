#pragma once
// Disconnecting an integration: its window's session discarded, the window
// closed, its vault entry moved into the trash with everything it holds.
#include <expected>
#include <stop_token>

#include "api/fehler.hpp"
#include "app/app_state.hpp"
#include "integrationen/manifest.hpp"

namespace kv::integrationen {

// The command's core for a given manifest; sends the change event on success.
std::expected<void, ApiFehler> integ_trennen_mit(framework::App& app, app::AppState& state, const Manifest& m,
                                                 std::stop_token stop = {});

}  // namespace kv::integrationen
