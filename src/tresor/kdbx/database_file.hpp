#pragma once
// Opening and writing whole database files. Reading understands KDBX 3.1,
// 4.0 and 4.1; writing produces KDBX 4.1 only.
#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/composite_key.hpp"
#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/kdf.hpp"
#include "tresor/kdbx/model.hpp"

namespace kv::tresor::kdbx {

struct ReadOptions {
  KdfLimits limits;
};

Result<Database> read_database(ByteView file, const CompositeKey& key, const ReadOptions& options = {});

// Writes the database with its own cipher, key derivation, compression and
// inner stream, drawing fresh seeds, IVs and stream keys. A database in a
// KDBX 3 format is refused (see convert_to_kdbx4).
Result<Bytes> write_database(const Database& db, const CompositeKey& key);

// Internals shared by the format versions.
namespace detail {
struct MasterKeys {
  SecureBytes cipher_key;  // 32 bytes
  SecureBytes mac_base;    // 64 bytes, KDBX 4
};
Result<MasterKeys> derive_master_keys(ByteView master_seed, const KdfParameters& kdf, const CompositeKey& key,
                                      const KdfLimits& limits);
Result<Database> read_kdbx3(ByteView file, const CompositeKey& key, const ReadOptions& options);
Result<Database> read_kdbx4(ByteView file, const CompositeKey& key, const ReadOptions& options);
}  // namespace detail

}  // namespace kv::tresor::kdbx
