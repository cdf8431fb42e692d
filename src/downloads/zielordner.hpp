#pragma once
// Turns the download settings' target mode into a folder.
#include <expected>
#include <filesystem>
#include <optional>

#include "api/fehler.hpp"
#include "settings/settings.hpp"

namespace kv::downloads {

// "downloads"/"desktop": the known folder; "custom": customDir; "ask": none
// (the page asks). An empty customDir counts as no folder and gives the
// Downloads folder, never the working folder.
std::expected<std::optional<std::filesystem::path>, ApiFehler> zielordner_aufloesen(const settings::Settings& s);

}  // namespace kv::downloads
