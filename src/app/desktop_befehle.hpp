#pragma once
// Commands through which the page reaches the desktop: notifications, links,
// text files, quitting and the screen-share preparation.
#include <cstddef>
#include <string>
#include <string_view>

#include "basis/befehl.hpp"

namespace kv::app {

inline constexpr std::size_t TEXT_MAX_BYTES = 8 * 1024 * 1024;

// Drops control characters (U+0000-U+001F, U+007F-U+009F) and keeps at most
// `grenze` of the remaining characters.
std::string benachrichtigung_text_bereinigen(std::string_view text, std::size_t grenze);

// The address link_oeffnen would open (normalised), or its error.
std::expected<std::string, ApiFehler> link_pruefen(std::string_view url);

BefehlErgebnis benachrichtigung_zeigen(Befehlskontext& k);
BefehlErgebnis link_oeffnen(Befehlskontext& k);
BefehlErgebnis text_speichern(Befehlskontext& k);
BefehlErgebnis hilfe_teilen_vorbereiten(Befehlskontext& k);

}  // namespace kv::app
