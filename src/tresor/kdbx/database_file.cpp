/*
 * Chooses the reader by format version and derives the master keys that the format versions share.
 */
#include "tresor/kdbx/database_file.hpp"

#include <openssl/sha.h>

#include "tresor/kdbx/header.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {

Result<Database> read_database(ByteView file, const CompositeKey& key, const ReadOptions& options) {
  KV_TRY_ASSIGN(auto version, read_format_version(file));
  // read_format_version() lets only major versions 3 and 4 through, so whatever is not 4 is 3.
  return version.major == 4 ? detail::read_kdbx4(file, key, options) : detail::read_kdbx3(file, key, options);
}

namespace detail {

Result<MasterKeys> derive_master_keys(ByteView master_seed, const KdfParameters& kdf, const CompositeKey& key,
                                      const KdfLimits& limits) {
  // Must precede derive_key(), which would otherwise already spend the memory and time the limits
  // refuse.
  KV_TRY(check_kdf_limits(kdf, limits));
  KV_TRY_ASSIGN(auto transformed, derive_key(kdf, key.raw()));
  SecureBytes input(master_seed.begin(), master_seed.end());
  append_bytes(input, transformed);
  MasterKeys keys{SecureBytes(32), SecureBytes(64)};
  SHA256(input.data(), input.size(), keys.cipher_key.data());
  // Only the MAC base covers this extra byte, so it is appended after the cipher key is hashed.
  input.push_back(0x01);
  SHA512(input.data(), input.size(), keys.mac_base.data());
  return keys;
}

}  // namespace detail
}  // namespace kv::tresor::kdbx
