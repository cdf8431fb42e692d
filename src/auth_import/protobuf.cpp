/*
 * Splits one message into its top-level fields in a single pass. protobuf_felder_lesen reads a
 * key, then the value its wire type calls for, and shares one read position with the helpers. A
 * failure at any point drops the fields gathered so far.
 */
#include "auth_import/protobuf.hpp"

namespace kv::auth_import {
namespace {

// A varint of at most 10 bytes; bits beyond 64 are dropped.
std::optional<std::uint64_t> varint_lesen(std::span<const std::uint8_t> puffer, std::size_t& pos) {
  std::uint64_t wert = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= puffer.size()) return std::nullopt;
    const std::uint8_t b = puffer[pos++];
    // Seven bits per byte, lowest group first: 96 01 gives 22 + (1 << 7) = 150. The cast comes
    // before the shift, which reaches 63.
    wert |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return wert;
  }
  return std::nullopt;
}

bool ueberspringen(std::span<const std::uint8_t> puffer, std::size_t& pos, std::uint64_t n) {
  // Compared with the bytes left, not added to `pos`, so a huge `n` cannot wrap around.
  if (n > puffer.size() - pos) return false;
  pos += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

std::optional<std::vector<ProtoFeld>> protobuf_felder_lesen(std::span<const std::uint8_t> puffer) {
  std::vector<ProtoFeld> felder;
  std::size_t pos = 0;
  while (pos < puffer.size()) {
    const auto schluessel = varint_lesen(puffer, pos);
    if (!schluessel) return std::nullopt;
    ProtoFeld f;
    // Key 0x12 is 18: 18 >> 3 is field 2, 18 & 7 is wire type 2.
    f.nummer = *schluessel >> 3;
    f.art = static_cast<std::uint8_t>(*schluessel & 7);
    switch (f.art) {
      case 0: {
        const auto w = varint_lesen(puffer, pos);
        if (!w) return std::nullopt;
        f.wert = *w;
        felder.push_back(f);
        break;
      }
      case 2: {
        const auto laenge = varint_lesen(puffer, pos);
        if (!laenge || *laenge > puffer.size() - pos) return std::nullopt;
        // Nothing is copied, so the buffer must outlive the returned fields.
        f.bytes = puffer.subspan(pos, static_cast<std::size_t>(*laenge));
        pos += static_cast<std::size_t>(*laenge);
        felder.push_back(f);
        break;
      }
      case 1:
        if (!ueberspringen(puffer, pos, 8)) return std::nullopt;
        break;
      case 5:
        if (!ueberspringen(puffer, pos, 4)) return std::nullopt;
        break;
      default: return std::nullopt;
    }
  }
  return felder;
}

}  // namespace kv::auth_import
