// Writing KDBX 4.1 files.
#include <openssl/sha.h>

#include <optional>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/cipher.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/gzip.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/xml_body.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

// A field of the inner header; its data is handed on as it is, a large
// attachment is not copied.
void inner_field(ByteSink& out, uint8_t id, ByteView data, std::optional<uint8_t> flags = std::nullopt) {
  SecureBytes head;
  head.push_back(id);
  append_le<uint32_t>(head, static_cast<uint32_t>(data.size() + (flags ? 1 : 0)));
  if (flags) head.push_back(*flags);
  out.write(head);
  if (!data.empty()) out.write(data);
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
  // The payload runs through compression, encryption and the block framing
  // as it is written: neither the body's text nor the whole plain payload is
  // ever held, only the file being made.
  Bytes out;
  append_bytes(out, header_bytes);
  uint8_t digest[32];
  SHA256(header_bytes.data(), header_bytes.size(), digest);
  append_bytes(out, ByteView(digest, 32));
  append_bytes(out, hmac_sha256(block_mac_secret(keys->mac_base, UINT64_MAX), header_bytes));
  HmacBlockSink blocks(out, keys->mac_base);
  KV_TRY_ASSIGN(auto encrypt, EncryptSink::create(s.cipher, keys->cipher_key, header.iv, blocks));
  std::optional<GzipSink> compress;
  ByteSink* payload = encrypt.get();
  if (s.compression == Compression::gzip) payload = &compress.emplace(*encrypt);

  const BinaryRefs refs = pool_binaries(db);
  Bytes id_bytes;
  append_le<uint32_t>(id_bytes, stream_id);
  inner_field(*payload, 1, id_bytes);
  inner_field(*payload, 2, stream_key);
  for (const auto& b : refs.pool) inner_field(*payload, 3, b->data, uint8_t{b->protect ? uint8_t{1} : uint8_t{0}});
  inner_field(*payload, 0, {});
  KV_TRY(write_xml_body(db, stream, refs, *payload));
  if (compress) KV_TRY(compress->finish());
  KV_TRY(encrypt->finish());
  blocks.finish();
  return out;
}

}  // namespace kv::tresor::kdbx
