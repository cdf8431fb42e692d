/*
 * Walks PATH piece by piece until a folder holds a runnable player, and renders the result as JSON
 * for the interface.
 */
#include "media/player_suche.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/ordner.hpp"
#include "util/utf8.hpp"

namespace kv::media {

namespace {

// access also grants X_OK on a folder that may be entered, so the type is tested first.
bool ausfuehrbar(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<PlayerTreffer> player_suchen(const std::filesystem::path& /*software_ordner*/) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  for (;;) {
    const auto doppelpunkt = rest.find(':');
    // In the last piece there is no colon, and substr with npos takes all that is left.
    const std::string_view ordner = rest.substr(0, doppelpunkt);
    if (ordner.starts_with('/')) {
      // The folder outranks the player: vlc in an earlier folder beats mpv in a later one.
      for (auto [datei, name] : {std::pair{"mpv", "mpv"}, std::pair{"vlc", "VLC"}}) {
        const auto p = std::filesystem::path(ordner) / datei;
        if (ausfuehrbar(p)) return PlayerTreffer{name, p};
      }
    }
    if (doppelpunkt == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(doppelpunkt + 1);
  }
}

nlohmann::ordered_json player_status(const std::optional<PlayerTreffer>& treffer) {
  nlohmann::ordered_json j;
  j["vorhanden"] = treffer.has_value();
  j["name"] = treffer ? treffer->name : std::string();
  // A path may hold bytes that aren't UTF-8, on which dumping the JSON would throw.
  j["pfad"] = treffer ? utf8::ersetzen(treffer->pfad.string()) : std::string();
  return j;
}

}  // namespace kv::media
