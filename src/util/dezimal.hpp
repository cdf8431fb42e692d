#pragma once
// Unsigned decimal numbers as stored texts write them: one optional leading
// "+", then one or more digits (leading zeros allowed), nothing else.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::dezimal {

// The value when the text has that form and the value is at most `hoechstens`.
std::optional<std::uint64_t> lesen(std::string_view text, std::uint64_t hoechstens);

// A port: such a number from 1 to 65535.
std::optional<std::uint16_t> port_lesen(std::string_view text);

}  // namespace kv::dezimal
