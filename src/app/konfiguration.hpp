#pragma once
// The fixed description of the application: identity, the main window and
// the security policy of the pages.
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace kv::app {

inline constexpr const char* PRODUKTNAME = "Korvane Download";

// The main window: hidden, 380 x 460, centred, fixed in size; own pages stay,
// outside web addresses go to the system browser.
framework::FensterKonfig hauptfenster_konfig(framework::App& app);

// The Content-Security-Policy of every own page, with the script hashes of the
// embedded bundles (and a document's inline hashes) added to script-src.
std::string sicherheitsrichtlinie(const std::vector<std::string>& skript_hashes);

}  // namespace kv::app
