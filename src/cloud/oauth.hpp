#pragma once
// Adding a OneDrive or Dropbox connection: rclone's non-interactive setup
// dialogue, each question answered by fixed rules, the browser sign-in left to
// rclone, all within a time limit; an unfinished remote is deleted again.
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "basis/befehl.hpp"

namespace kv::cloud {

// The answer to one question record's "Option".
std::string frage_beantworten(const nlohmann::json& option);
// The proposed answer: the default, else the first example's value, else "".
std::string standard_antwort(const nlohmann::json& option);
// The drive for "config_driveid": the own OneDrive before libraries.
std::string laufwerk_waehlen(const nlohmann::json& option);

// 300 seconds; in test builds KORVANE_OAUTH_FRIST (seconds) replaces it.
std::chrono::seconds oauth_frist();

app::BefehlErgebnis cloud_add_oauth(app::Befehlskontext& k);

}  // namespace kv::cloud
