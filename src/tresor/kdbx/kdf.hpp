#pragma once
// Key derivation: AES-KDF (KDBX 3.1 and 4) and Argon2d/Argon2id (KDBX 4).
#include <cstdint>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/uuid.hpp"
#include "tresor/kdbx/variant_dictionary.hpp"

namespace kv::tresor::kdbx {

enum class KdfKind { aes, argon2d, argon2id };

extern const Uuid kKdfAes;       // AES-KDF as KDBX 3.1 names it; KDBX 4 files may use it too
extern const Uuid kKdfAesKdbx4;  // AES-KDF under the identifier of KDBX 4 writers
extern const Uuid kKdfArgon2d;
extern const Uuid kKdfArgon2id;

struct KdfParameters {
  KdfKind kind = KdfKind::argon2id;
  bool aes_kdbx4_id = false;   // AES-KDF: the file named it kKdfAesKdbx4, and a write keeps that
  Bytes seed;                  // AES-KDF seed or Argon2 salt (32 bytes when fresh)
  std::uint64_t rounds = 0;    // AES-KDF
  std::uint64_t iterations = 10;
  std::uint64_t memory = 64ull << 20;  // bytes
  std::uint32_t parallelism = 2;
  std::uint32_t version = 0x13;
  Bytes secret, associated;    // optional Argon2 inputs, rarely used

  static Result<KdfParameters> from_dictionary(const VariantDictionary& dict);
  VariantDictionary to_dictionary() const;
  // A fresh random seed, as every write needs.
  void reseed();
  bool operator==(const KdfParameters&) const = default;
};

// Upper bounds a reader applies to the parameters of a file before it
// derives anything: the header's MAC can only be checked after the
// derivation, so a crafted header could otherwise demand gigabytes of memory
// or hold the vault for minutes. Argon2's time grows with memory times
// iterations, so besides each on its own their product is bounded: 1 GiB
// may take 16 passes, 64 MiB 256. The defaults admit every setting a person
// would choose (a few seconds of work at most); a writer keeps to them too,
// so it never makes a file the reader refuses.
struct KdfLimits {
  std::uint64_t max_argon2_memory = 1ull << 30;       // 1 GiB
  std::uint64_t max_argon2_iterations = 1u << 20;
  std::uint32_t max_argon2_parallelism = 64;
  std::uint64_t max_aes_rounds = 1ull << 30;
  std::uint64_t max_argon2_work = 16ull << 30;        // memory in bytes × iterations
};

Result<void> check_kdf_limits(const KdfParameters& p, const KdfLimits& limits);

// Derives the 32-byte transformed key from the composite key.
Result<SecureBytes> derive_key(const KdfParameters& p, ByteView composite_key);


}  // namespace kv::tresor::kdbx
