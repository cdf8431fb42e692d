#pragma once
// Finding an installed external media player (mpv or VLC).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::media {

struct PlayerTreffer {
  std::string name;  // "mpv" or "VLC"
  std::filesystem::path pfad;
};

// The first executable regular file named "mpv" or "vlc" (mpv first) in the
// absolute folders of PATH, in their order; relative and empty pieces name
// nothing. The software folder is not searched: the catalogue does not yet
// record which of its downloads are verified portable programs. Every call
// searches again; nothing fails, a problem only removes a candidate.
std::optional<PlayerTreffer> player_suchen(const std::filesystem::path& software_ordner);

// {vorhanden, name, pfad} in this order; empty texts when none was found.
nlohmann::ordered_json player_status(const std::optional<PlayerTreffer>& treffer);

}  // namespace kv::media
