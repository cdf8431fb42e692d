#pragma once
// Block framing of the encrypted payload: the HMAC block stream of KDBX 4
// (authenticates every block and the header) and the hashed block stream of
// KDBX 3.1 (a SHA-256 per block, inside the encryption).
#include <cstdint>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

// SHA-512(index || base): the per-block authentication secret. The header
// uses the index 2^64-1.
SecureBytes block_mac_secret(ByteView base, std::uint64_t index);
Bytes hmac_sha256(ByteView secret, ByteView data);

Result<Bytes> read_hmac_blocks(ByteView data, ByteView mac_base);
Bytes write_hmac_blocks(ByteView payload, ByteView mac_base, std::size_t block_size = 1u << 20);
// The same blocks appended to out; hmac_blocks_size is their length.
void append_hmac_blocks(Bytes& out, ByteView payload, ByteView mac_base, std::size_t block_size = 1u << 20);
std::size_t hmac_blocks_size(std::size_t payload_size, std::size_t block_size = 1u << 20);

// The same blocks, appended to out as what is written into it fills them.
class HmacBlockSink final : public ByteSink {
 public:
  HmacBlockSink(Bytes& out, ByteView mac_base, std::size_t block_size = 1u << 20);
  void write(ByteView data) override;
  // Writes the last block and the empty one that ends the stream.
  void finish();

 private:
  void put(ByteView block);
  Bytes& out_;
  SecureBytes mac_base_;
  std::size_t block_size_;
  Bytes block_;
  std::uint64_t index_ = 0;
};

Result<SecureBytes> read_hashed_blocks(ByteView data);

// Constant-time comparison of equal-length byte strings.
bool equal_digest(ByteView a, ByteView b);

}  // namespace kv::tresor::kdbx
