/*
 * Creates, prints and parses 16-byte UUIDs, with the bytes in the same order as the digits of the
 * text. Parsing strips the prefix, braces and hyphens until 32 digits remain, then decodes them.
 */
#include "tresor/kdbx/uuid.hpp"

#include <cstdlib>

#include <openssl/rand.h>

#include "tresor/kdbx/codec.hpp"

namespace kv::tresor::kdbx {

void random_fill(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  // RAND_bytes reports success as 1 and takes its length as an int, so the buffer's size must fit
  // one.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

Uuid random_uuid() {
  Uuid u;
  random_fill(u);
  // Sets the version to 4 and, below, the variant bits to 10; the other 122 bits stay random.
  u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

std::string uuid_to_text(const Uuid& u) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(36, '-');
  for (std::size_t i = 0, o = 0; i < u.size(); ++i, o += 2) {
    // Steps over a hyphen already in place: byte 4 goes to positions 9 and 10, leaving position 8.
    if (i == 4 || i == 6 || i == 8 || i == 10) ++o;
    out[o] = kDigits[u[i] >> 4];
    out[o + 1] = kDigits[u[i] & 15];
  }
  return out;
}

std::optional<Uuid> uuid_from_text(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() > kUrn.size()) {
    bool urn = true;
    for (std::size_t i = 0; i < kUrn.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != kUrn[i]) urn = false;
    if (urn) text.remove_prefix(kUrn.size());
  }
  // Follows the prefix removal, so braces after "urn:uuid:" work too. Braces around 32 bare digits
  // are refused.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      // Refuses both a missing hyphen and a misplaced one.
      if (dash_place != (text[i] == '-')) return std::nullopt;
      if (!dash_place) digits += text[i];
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  auto raw = hex_decode(digits);
  if (!raw) return std::nullopt;
  return uuid_from_bytes(*raw);
}

std::optional<Uuid> uuid_from_bytes(ByteView b) {
  if (b.size() != 16) return std::nullopt;
  Uuid u;
  std::copy(b.begin(), b.end(), u.begin());
  return u;
}

}  // namespace kv::tresor::kdbx
