#pragma once
// Saving the sheet: every text cleaned and bounded, phones, photo and list
// lengths checked, the PIN record settled, then the stored text written into
// the vault. Every check runs before anything is written.
#include <cstddef>
#include <expected>
#include <string>

#include "api/fehler.hpp"
#include "notfall/blatt.hpp"
#include "tresor/zustand.hpp"

namespace kv::notfall {

// Drops control characters (U+0000–U+001F, U+007F–U+009F; a line feed only
// when `zeilen` is false), keeps at most `hoechstens` characters, then trims
// Unicode white space.
void text_bereinigen(std::string& text, std::size_t hoechstens, bool zeilen);
// Cleans a phone field (40 characters, one line) and accepts digits and " +-/().".
std::expected<void, ApiFehler> telefon_pruefen(std::string& telefon);

// The PIN record of a new PIN: 4 to 6 ASCII digits after trimming; the PIN
// text is wiped on every path.
std::expected<PinWert, ApiFehler> pin_wert_bilden(std::string& pin);

// The sheet as saved, in the page's form (JSON text).
std::expected<std::string, ApiFehler> notfall_speichern(tresor::TresorHalter& h, Blatt blatt, PinAktion pin);

}  // namespace kv::notfall
