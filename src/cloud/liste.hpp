#pragma once
// cloud_list: one folder level of a connection, folders first, by name.
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/befehl.hpp"

namespace kv::cloud {

// The entries {name, size, isDir, modTime} of rclone's lsjson output, sorted.
nlohmann::ordered_json eintraege_aus_lsjson(std::string_view ausgabe);

app::BefehlErgebnis cloud_list(app::Befehlskontext& k);

}  // namespace kv::cloud
