#pragma once
// Reading the Content-Range header of a ranged reply.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::downloads {

// The total after the last slash ("bytes 0-9/100" gives 100); "*" or anything
// but an optional "+" and decimal digits within 64 bits gives none. Only
// visible ASCII and tabs are accepted.
std::optional<std::uint64_t> content_range_gesamt(std::string_view wert);

// First and last byte of "bytes a-b/...", when the value has that form.
struct ByteBereich {
  std::uint64_t erstes = 0;
  std::uint64_t letztes = 0;
};
std::optional<ByteBereich> content_range_bereich(std::string_view wert);

}  // namespace kv::downloads
