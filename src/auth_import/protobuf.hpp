#pragma once
// The least of the protocol-buffers wire format that reading an export QR
// code needs: the top-level fields of one message, pointing into its buffer.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv::auth_import {

struct ProtoFeld {
  std::uint64_t nummer = 0;
  std::uint8_t art = 0;               // wire type: 0 varint, 2 length-delimited
  std::uint64_t wert = 0;             // wire type 0
  std::span<const std::uint8_t> bytes;  // wire type 2, a slice of the buffer
};

// Wire types 1 and 5 are skipped; 3, 4, 6, 7, a varint over 10 bytes or a run
// past the end make the message invalid (nothing).
std::optional<std::vector<ProtoFeld>> protobuf_felder_lesen(std::span<const std::uint8_t> puffer);

}  // namespace kv::auth_import
