#pragma once
// Finding an installed external media player (VLC or mpv).
#include <filesystem>
#include <string>

namespace kv::media {

struct ExternerPlayer {
  std::string name;  // "VLC" or "mpv"; empty when none
  std::string pfad;
  bool vorhanden = false;
};

// Looks in PATH for mpv, then vlc, then in the software folder. Never fails.
ExternerPlayer externer_player_suchen(const std::filesystem::path& software_ordner);

}  // namespace kv::media
