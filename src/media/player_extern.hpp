#pragma once
// Handing a file to an external player: the player found by player_suchen
// gets the file's stream address in a playlist file of its own (mode 0600 in a
// private folder), never on its command line, where every local user could
// read it; the playlist goes when the player has ended and been reaped.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basis/befehl.hpp"
#include "media/player_suche.hpp"

namespace kv::media {

// The part of the path after its last "/" (the whole path without one).
std::string player_titel(std::string_view pfad);

// The player's arguments: mpv "--force-media-title=T" "--playlist=L"; VLC
// "--play-and-exit" "--meta-title=T" L.
std::vector<std::string> player_argumente(std::string_view name, std::string_view titel,
                                          const std::filesystem::path& liste);

// The no-player text, bilingual, naming VLC's web site.
ApiFehler kein_player();

app::BefehlErgebnis media_extern(app::Befehlskontext& k);

}  // namespace kv::media
