#pragma once
// Hexadecimal digits: bytes written as two digits each, "%XY" escapes
// written and decoded, and the value of one digit.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::hex {

enum class Fall { klein, gross };

// Two digits per byte, in order ("0123456789abcdef", or upper case).
std::string kodieren(std::span<const std::uint8_t> bytes, Fall fall = Fall::klein);
std::string kodieren(std::string_view bytes, Fall fall = Fall::klein);

// Appends "%" and the byte's two upper-case digits.
void prozent_anhaengen(std::string& out, unsigned char b);

// Percent escapes decoded once; a "%" without two hex digits stays as it is.
std::string prozent_dekodieren(std::string_view s);

// 0 to 15 for a hex digit of either case, -1 for anything else.
int ziffer_wert(char c);

}  // namespace kv::hex
