#pragma once
// Writing a whole buffer to a file descriptor: the loop over short writes and
// interruptions that every caller would otherwise write again.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace kv::datei {

// Writes all of data, at the offset when one is given (pwrite) or at the
// descriptor's position (write). The error is the system's text, "write zero"
// for a write that takes nothing.
std::expected<void, std::string> ganz_schreiben(int fd, std::span<const char> data,
                                                std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace kv::datei
