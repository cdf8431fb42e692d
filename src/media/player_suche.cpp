#include "media/player_suche.hpp"

#include <cstdlib>
#include <unistd.h>

#include "platform/prozess.hpp"

namespace kv::media {

ExternerPlayer externer_player_suchen(const std::filesystem::path& software_ordner) {
  auto treffer = [](const char* name, const std::filesystem::path& p) {
    return ExternerPlayer{name, p.string(), true};
  };
  if (auto p = platform::programm_suchen("mpv")) return treffer("mpv", *p);
  if (auto p = platform::programm_suchen("vlc")) return treffer("VLC", *p);
  for (auto [datei, name] : {std::pair{"vlc", "VLC"}, std::pair{"mpv", "mpv"}}) {
    auto p = software_ordner / datei;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return treffer(name, p);
  }
  return {};
}

}  // namespace kv::media
