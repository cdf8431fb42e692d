#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding): writing, and a strict
// reader that takes only the canonical form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::base64 {

std::string kodieren(std::span<const std::uint8_t> bytes);

// The bytes of a text in the canonical form: a multiple of four characters of
// the alphabet, "=" only as the padding at the end, no stray bits in the last
// group. Nothing for anything else (white space included).
std::optional<std::vector<std::uint8_t>> streng_lesen(std::string_view text);

// The URL-safe alphabet ("-" and "_" for "+" and "/") without padding, as
// PKCE and JSON Web Tokens write it; the reader takes no "=" and no length
// that leaves a single character over.
std::string url_kodieren(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> url_lesen(std::string_view text);

}  // namespace kv::base64
