/*
 * Splits a payload into checked blocks and puts it back together. On the HMAC side each block gets
 * its own secret, derived from the base and the block's index, and goes out as MAC, length and
 * data; an empty block ends the stream. append_hmac_blocks does this for a payload already whole,
 * while HmacBlockSink buffers what write() brings until a block is full and needs finish() for the
 * rest. The hashed side only reads: its blocks carry a stored index and a plain SHA-256.
 */
#include "tresor/kdbx/block_stream.hpp"

#include <string>

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace kv::tresor::kdbx {

SecureBytes block_mac_secret(ByteView base, std::uint64_t index) {
  SecureBytes input;
  append_le<uint64_t>(input, index);
  append_bytes(input, base);
  SecureBytes out(64);
  SHA512(input.data(), input.size(), out.data());
  return out;
}

Bytes hmac_sha256(ByteView secret, ByteView data) {
  Bytes out(32);
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool equal_digest(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// The MAC covers index, length and data, so a block that is moved, resized or altered no longer
// matches. The 12 reserved bytes are the 8-byte index and the 4-byte length.
Bytes block_mac(ByteView mac_base, uint64_t index, ByteView block) {
  auto secret = block_mac_secret(mac_base, index);
  Bytes input;
  input.reserve(12 + block.size());
  append_le<uint64_t>(input, index);
  append_le<int32_t>(input, static_cast<int32_t>(block.size()));
  append_bytes(input, block);
  return hmac_sha256(secret, input);
}

}  // namespace

Result<Bytes> read_hmac_blocks(ByteView data, ByteView mac_base) {
  ByteReader in(data);
  Bytes out;
  for (uint64_t index = 0;; ++index) {
    ByteView mac, block;
    int32_t size = 0;
    if (!in.take(32, mac) || !in.read(size)) return corrupt("block stream is truncated");
    // The length is signed in the stream: a negative one must be refused before the cast turns it
    // into a huge size.
    if (size < 0 || !in.has(static_cast<std::size_t>(size)))
      return corrupt("block " + std::to_string(index) + " claims more bytes than the file holds");
    in.take(static_cast<std::size_t>(size), block);
    if (!equal_digest(mac, block_mac(mac_base, index, block)))
      return corrupt("block " + std::to_string(index) + " fails its authentication check");
    // The empty block has passed its MAC check by now, so a stream cut off at a block boundary
    // cannot pass for a complete one.
    if (size == 0) return out;
    append_bytes(out, block);
  }
}

std::size_t hmac_blocks_size(std::size_t payload_size, std::size_t block_size) {
  // Each block adds 36 bytes, a 32-byte MAC and a 4-byte length, and the + 1 is the empty end
  // block. 10 bytes in blocks of 4 make 3 + 1 blocks: 10 + 4 * 36 = 154.
  return payload_size + ((payload_size + block_size - 1) / block_size + 1) * 36;
}

Bytes write_hmac_blocks(ByteView payload, ByteView mac_base, std::size_t block_size) {
  Bytes out;
  out.reserve(hmac_blocks_size(payload.size(), block_size));
  append_hmac_blocks(out, payload, mac_base, block_size);
  return out;
}

void append_hmac_blocks(Bytes& out, ByteView payload, ByteView mac_base, std::size_t block_size) {
  uint64_t index = 0;
  for (std::size_t pos = 0;; ++index) {
    auto block = payload.subspan(pos, std::min(block_size, payload.size() - pos));
    append_bytes(out, block_mac(mac_base, index, block));
    append_le<int32_t>(out, static_cast<int32_t>(block.size()));
    append_bytes(out, block);
    if (block.empty()) return;
    pos += block.size();
  }
}

HmacBlockSink::HmacBlockSink(Bytes& out, ByteView mac_base, std::size_t block_size)
    : out_(out), mac_base_(mac_base.begin(), mac_base.end()), block_size_(block_size) {}

void HmacBlockSink::put(ByteView block) {
  append_bytes(out_, block_mac(mac_base_, index_++, block));
  append_le<int32_t>(out_, static_cast<int32_t>(block.size()));
  append_bytes(out_, block);
}

void HmacBlockSink::write(ByteView data) {
  while (!data.empty()) {
    // Whole blocks skip the buffer, but only while it is empty; otherwise they would overtake the
    // bytes waiting in it.
    if (block_.empty() && data.size() >= block_size_) {
      put(data.first(block_size_));
      data = data.subspan(block_size_);
      continue;
    }
    const std::size_t n = std::min(block_size_ - block_.size(), data.size());
    if (block_.capacity() < block_size_) block_.reserve(block_size_);
    append_bytes(block_, data.first(n));
    data = data.subspan(n);
    if (block_.size() == block_size_) {
      put(block_);
      block_.clear();
    }
  }
}

void HmacBlockSink::finish() {
  // Without this test, data ending on a block boundary would put two empty blocks at the end.
  if (!block_.empty()) put(block_);
  block_ = Bytes{};
  put({});
}

Result<SecureBytes> read_hashed_blocks(ByteView data) {
  ByteReader in(data);
  SecureBytes out;
  for (uint32_t expected = 0;; ++expected) {
    uint32_t index = 0, size = 0;
    ByteView hash, block;
    if (!in.read(index) || !in.take(32, hash) || !in.read(size)) return corrupt("block stream is truncated");
    if (index != expected) return corrupt("block stream is out of order");
    if (!in.take(size, block)) return corrupt("block " + std::to_string(index) + " claims more bytes than the file holds");
    if (size == 0) {
      // The end block carries 32 zero bytes in place of the SHA-256 of its empty data.
      for (auto b : hash)
        if (b != 0) return corrupt("final block is malformed");
      return out;
    }
    uint8_t digest[32];
    SHA256(block.data(), block.size(), digest);
    if (!equal_digest(hash, ByteView(digest, 32)))
      return corrupt("block " + std::to_string(index) + " fails its integrity check");
    append_bytes(out, block);
  }
}

}  // namespace kv::tresor::kdbx
