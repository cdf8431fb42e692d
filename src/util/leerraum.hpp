#pragma once
// White space: the ASCII set of the C locale and the Unicode White_Space
// characters, with trimming at both ends.
#include <string_view>

namespace kv::leerraum {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view ASCII = " \t\n\v\f\r";

bool ascii(char c);
// The characters with the Unicode property White_Space.
bool unicode(char32_t c);

std::string_view ascii_trimmen(std::string_view text);
// Trims Unicode white space of well-formed UTF-8 sequences.
std::string_view unicode_trimmen(std::string_view text);

}  // namespace kv::leerraum
