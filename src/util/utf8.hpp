#pragma once
// The one UTF-8 decoder: well-formed sequences as the Unicode standard
// defines them (no overlong forms, no surrogates, nothing above U+10FFFF),
// and a broken sequence replaced by U+FFFD per maximal subpart, as the
// standard recommends.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::utf8 {

inline constexpr std::string_view ERSATZ = "\xEF\xBF\xBD";

struct Zeichen {
  char32_t wert = 0xFFFD;  // U+FFFD for a broken sequence
  std::size_t laenge = 1;  // bytes taken, at least 1
  bool gueltig = false;
};

// The sequence starting at byte i (i < text.size()).
Zeichen lesen(std::string_view text, std::size_t i);

// True when the whole text is well-formed UTF-8.
bool gueltig(std::string_view text);

// The text with every broken sequence replaced by U+FFFD.
std::string ersetzen(std::string_view text);


// At most the first n characters (sequences, broken ones counted as read).
std::string_view kuerzen(std::string_view text, std::size_t n);
// The number of characters (code points) of well-formed UTF-8.
std::size_t zeichen_zaehlen(std::string_view text);
// Full Unicode lower-casing (root locale, final sigma included); broken
// sequences become U+FFFD.
std::string klein(std::string_view text);

}  // namespace kv::utf8
