#pragma once
// Where the vault lives: a chosen local ".kdbx" file, or the personal storage
// area. The choice is kept in "<data folder>/tresor/ort.json".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// None when the data folder is unknown.
std::optional<std::filesystem::path> tresor_ort_datei(const std::filesystem::path& datenordner);
// The file's text: {"lokal": path}, two-space indentation, no final line feed.
std::string ort_json_text(std::string_view lokal);
// The location at start: "lokal" exactly as stored when it is a non-empty
// string of a JSON object; none in every other case.
std::optional<std::filesystem::path> ort_lesen(const std::filesystem::path& datenordner);

// Checks the path (none: the personal storage area), locks the vault, writes
// "ort.json" (0600, through a temporary sibling) and takes the new location.
std::expected<TresorStatus, ApiFehler> tresor_ort_setzen(TresorHalter& halter, const std::optional<std::string>& pfad);

}  // namespace kv::tresor
