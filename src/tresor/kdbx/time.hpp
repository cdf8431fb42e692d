#pragma once
// Times in the XML body: KDBX 4 writes seconds since 0001-01-01 UTC as a
// Base64 little-endian 64-bit number, KDBX 3.1 writes ISO 8601 text.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv::tresor::kdbx {

using Time = std::chrono::sys_seconds;

// The current UTC time cut to whole seconds.
Time now_utc();

std::string time_to_kdbx4(Time t);
std::string time_to_iso(Time t);
// Reads either form.
std::optional<Time> time_from_text(std::string_view text);

}  // namespace kv::tresor::kdbx
