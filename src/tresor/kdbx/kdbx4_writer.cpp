// Writing KDBX 4.1 files.
#include <openssl/sha.h>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/gzip.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/xml_body.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

void inner_field(SecureBytes& out, uint8_t id, ByteView data, std::optional<uint8_t> flags = std::nullopt) {
  out.push_back(id);
  append_le<uint32_t>(out, static_cast<uint32_t>(data.size() + (flags ? 1 : 0)));
  if (flags) out.push_back(*flags);
  append_bytes(out, data);
}

}  // namespace

Result<Bytes> write_database(const Database& db, const CompositeKey& key) {
  const auto& s = db.settings;
  if (s.version.major != 4)
    return write_failed("KDBX " + std::to_string(s.version.major) + "." + std::to_string(s.version.minor) +
                        " databases are written only after conversion to KDBX 4");
  OuterHeader header;
  header.cipher = s.cipher;
  header.compression = s.compression;
  header.kdf = s.kdf;
  header.kdf.reseed();
  header.public_custom_data = s.public_custom_data;
  header.master_seed.assign(32, 0);
  random_fill(header.master_seed);
  header.iv.assign(cipher_iv_size(s.cipher), 0);
  random_fill(header.iv);
  Bytes header_bytes = write_outer_header(header);

  auto keys = detail::derive_master_keys(header.master_seed, header.kdf, key, KdfLimits{UINT64_MAX, UINT64_MAX, UINT32_MAX, UINT64_MAX});
  if (!keys) return write_failed(keys.error().message);

  uint32_t stream_id = s.inner_stream == 2 ? 2 : 3;
  SecureBytes stream_key(stream_id == 3 ? 64 : 32);
  random_fill(stream_key);
  KV_TRY_ASSIGN(auto stream, InnerStream::create(stream_id, stream_key));
  BinaryPool pool;
  // The inner header goes in front of the body in one buffer, so the body is
  // not copied; each large buffer is given up as soon as the next step has
  // its own.
  Bytes id_bytes;
  append_le<uint32_t>(id_bytes, stream_id);
  KV_TRY_ASSIGN(auto payload, write_xml_body(db, stream, pool, [&](SecureBytes& out) {
                  inner_field(out, 1, id_bytes);
                  inner_field(out, 2, stream_key);
                  for (const auto& b : pool) inner_field(out, 3, b->data, uint8_t{b->protect ? uint8_t{1} : uint8_t{0}});
                  inner_field(out, 0, {});
                }));
  if (s.compression == Compression::gzip) {
    KV_TRY_ASSIGN(payload, gzip(payload));
  }
  KV_TRY_ASSIGN(auto encrypted, encrypt_payload(s.cipher, keys->cipher_key, header.iv, payload));
  payload = SecureBytes{};

  Bytes out;
  out.reserve(header_bytes.size() + 64 + hmac_blocks_size(encrypted.size()));
  append_bytes(out, header_bytes);
  uint8_t digest[32];
  SHA256(header_bytes.data(), header_bytes.size(), digest);
  append_bytes(out, ByteView(digest, 32));
  append_bytes(out, hmac_sha256(block_mac_secret(keys->mac_base, UINT64_MAX), header_bytes));
  append_hmac_blocks(out, encrypted, keys->mac_base);
  return out;
}

}  // namespace kv::tresor::kdbx
