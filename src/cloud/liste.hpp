#pragma once
// cloud_list: one folder level of a connection, folders first, by name.
#include <string>
#include <string_view>

#include "basis/befehl.hpp"

namespace kv::cloud {

// The entries {name, size, isDir, modTime} of rclone's lsjson output, sorted,
// as the JSON text of the answer.
std::string eintraege_aus_lsjson(std::string_view ausgabe);

app::BefehlErgebnis cloud_list(app::Befehlskontext& k);

}  // namespace kv::cloud
