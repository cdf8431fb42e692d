#pragma once
// UUIDs of groups, entries, icons, ciphers and key derivations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tresor/kdbx/bytes.hpp"

namespace kv::tresor::kdbx {

using Uuid = std::array<std::uint8_t, 16>;

inline constexpr Uuid kNilUuid{};
inline bool is_nil(const Uuid& u) { return u == kNilUuid; }

struct UuidHash {
  std::size_t operator()(const Uuid& u) const noexcept {
    std::size_t h = 0;
    for (auto b : u) h = h * 131 + b;
    return h;
  }
};

// A random version-4 UUID from the secure random source.
Uuid random_uuid();

// 36 lower-case characters, hyphenated.
std::string uuid_to_text(const Uuid& u);
// Accepts the hyphenated form, 32 bare digits, braces and the "urn:uuid:" prefix.
std::optional<Uuid> uuid_from_text(std::string_view text);
std::optional<Uuid> uuid_from_bytes(ByteView b);

// Fills a buffer from the secure random source (aborts if it is unavailable).
void random_fill(std::span<std::uint8_t> out);

}  // namespace kv::tresor::kdbx
