// Reading KDBX 4.0 and 4.1 files.
#include <openssl/sha.h>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/gzip.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/xml_body.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx::detail {
namespace {

enum InnerField : uint8_t { kInnerEnd = 0, kInnerStreamId = 1, kInnerStreamKey = 2, kInnerBinary = 3 };

// What precedes the XML in the decrypted payload; size is the offset at which the XML begins.
struct InnerHeader {
  uint32_t stream_id = 0;
  SecureBytes stream_key;
  BinaryPool binaries;
  std::size_t size = 0;
};

// Reads fields of a one-byte id, a 32-bit length and a value until the end field. A payload that
// runs out before that field is corrupt, so the loop cannot run on past the data.
Result<InnerHeader> read_inner_header(ByteView payload) {
  ByteReader in(payload);
  InnerHeader h;
  for (;;) {
    uint8_t id = 0;
    uint32_t len = 0;
    ByteView value;
    if (!in.read(id) || !in.read(len)) return corrupt("inner header is truncated");
    if (!in.take(len, value)) return corrupt("inner header field runs past the end of the payload");
    switch (id) {
      // The end field's own value has been consumed by now, so the position is the first byte of
      // the XML.
      case kInnerEnd: h.size = in.position(); return h;
      case kInnerStreamId:
        if (value.size() != 4) return corrupt("inner stream field has the wrong size");
        h.stream_id = load_le<uint32_t>(value.data());
        break;
      case kInnerStreamKey: h.stream_key.assign(value.begin(), value.end()); break;
      case kInnerBinary: {
        // The first byte holds flags, so a value needs at least that one. The value 01 41 42 gives
        // a protected binary with the data 41 42; the value 00 gives an unprotected, empty one.
        if (value.empty()) return corrupt("inner binary is empty");
        auto content = std::make_shared<BinaryData>();
        content->protect = (value[0] & 0x01) != 0;
        content->data.assign(value.begin() + 1, value.end());
        h.binaries.push_back(std::move(content));
        break;
      }
      default: return corrupt("inner header field is unknown");
    }
  }
}

}  // namespace

// The checks run from cheap to costly: the plain checksum finds a damaged header without the key
// and before the slow derivation, and the MAC then tells whether the key fits. Decryption starts
// after both have passed.
Result<Database> read_kdbx4(ByteView file, const CompositeKey& key, const ReadOptions& options) {
  KV_TRY_ASSIGN(auto header, read_outer_header(file));
  ByteReader in(file.subspan(header.size));
  ByteView stored_hash, stored_mac;
  if (!in.take(32, stored_hash) || !in.take(32, stored_mac)) return corrupt("file ends after the header");
  auto header_bytes = file.first(header.size);
  uint8_t digest[32];
  SHA256(header_bytes.data(), header_bytes.size(), digest);
  if (!equal_digest(stored_hash, ByteView(digest, 32))) return corrupt("header checksum does not match");

  KV_TRY_ASSIGN(auto keys, derive_master_keys(header.master_seed, header.kdf, key, options.limits));
  // The header's MAC uses the block secret for index UINT64_MAX; the writer uses the same index,
  // and the two must agree.
  auto header_secret = block_mac_secret(keys.mac_base, UINT64_MAX);
  if (!equal_digest(stored_mac, hmac_sha256(header_secret, header_bytes))) return wrong_key();

  KV_TRY_ASSIGN(auto encrypted, read_hmac_blocks(in.rest(), keys.mac_base));
  KV_TRY_ASSIGN(auto payload, decrypt_payload(header.cipher, keys.cipher_key, header.iv, encrypted));
  if (header.compression == Compression::gzip) {
    KV_TRY_ASSIGN(payload, gunzip(payload));
  }
  KV_TRY_ASSIGN(auto inner, read_inner_header(payload));
  // The stream key sits inside the encrypted payload, so the stream can be made only after
  // decryption, decompression and the inner header.
  KV_TRY_ASSIGN(auto stream, InnerStream::create(inner.stream_id, inner.stream_key));

  Database db;
  db.settings = FileSettings{header.version, header.cipher, header.compression, header.kdf, inner.stream_id,
                             header.public_custom_data};
  XmlReadInput xml_in{&stream, &inner.binaries, std::nullopt};
  KV_TRY(read_xml_body(std::span(payload).subspan(inner.size), xml_in, db));
  return db;
}

}  // namespace kv::tresor::kdbx::detail
