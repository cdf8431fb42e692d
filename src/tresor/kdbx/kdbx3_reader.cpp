// Reading KDBX 3.1 files. Without an authenticated header, a wrong key shows
// as a padding failure or as start bytes that do not match.
#include <openssl/sha.h>

#include "tresor/kdbx/block_stream.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/gzip.hpp"
#include "tresor/kdbx/header.hpp"
#include "tresor/kdbx/xml_body.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx::detail {

Result<Database> read_kdbx3(ByteView file, const CompositeKey& key, const ReadOptions& options) {
  KV_TRY_ASSIGN(auto header, read_outer_header(file));
  KV_TRY_ASSIGN(auto keys, derive_master_keys(header.master_seed, header.kdf, key, options.limits));
  auto encrypted = file.subspan(header.size);
  // The plaintext must hold at least the 32 start bytes. The block ciphers also need whole 16-byte
  // blocks, so 40 bytes pass for ChaCha20 but are refused for the others.
  if (encrypted.size() < 32 || (header.cipher != Cipher::chacha20 && encrypted.size() % 16 != 0))
    return corrupt("payload is truncated");
  auto plain = decrypt_payload(header.cipher, keys.cipher_key, header.iv, encrypted);
  // Bad padding after decryption most likely means a wrong key, so corrupt is reported as
  // wrong_key; other errors pass through unchanged.
  if (!plain) return plain.error().kind == ErrorKind::corrupt ? wrong_key() : std::unexpected(plain.error());
  // The payload must open with the 32 bytes stored in the clear in the header. Checking them first
  // keeps a wrongly decrypted payload from reaching the block reader.
  if (plain->size() < 32 || !equal_digest(ByteView(*plain).first(32), header.stream_start_bytes)) return wrong_key();

  KV_TRY_ASSIGN(auto payload, read_hashed_blocks(ByteView(*plain).subspan(32)));
  if (header.compression == Compression::gzip) {
    KV_TRY_ASSIGN(payload, gunzip(payload));
  }
  KV_TRY_ASSIGN(auto stream, InnerStream::create(header.inner_stream, header.protected_stream_key));

  Database db;
  db.settings = FileSettings{header.version, header.cipher, header.compression, header.kdf, header.inner_stream,
                             std::nullopt};
  // The hash covers exactly the header bytes, end field included, and goes to the XML reader with
  // the body.
  Bytes header_hash(32);
  SHA256(file.data(), header.size, header_hash.data());
  XmlReadInput xml_in{&stream, nullptr, std::move(header_hash)};
  KV_TRY(read_xml_body(payload, xml_in, db));
  return db;
}

}  // namespace kv::tresor::kdbx::detail
