/*
 * Turns the composite key into the 32-byte transformed key by AES-KDF or Argon2, and translates
 * the parameters to and from the dictionary kept in a file. from_dictionary checks that the needed
 * entries are present, while check_kdf_limits judges cost and range. derive_key does not call that
 * check itself, so a caller has to run it first. On a write, reseed comes before both
 * to_dictionary and derive_key, so that the stored seed is the one the key was derived with.
 */
#include "tresor/kdbx/kdf.hpp"

#include <memory>
#include <string>

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kv::tresor::kdbx {

// These identifiers are stored in files: from_dictionary matches them byte for byte and
// to_dictionary writes them, so a changed byte would make existing files unreadable.
const Uuid kKdfAes{0xc9, 0xd9, 0xf3, 0x9a, 0x62, 0x8a, 0x44, 0x60, 0xbf, 0x74, 0x0d, 0x08, 0xc1, 0x8a, 0x4f, 0xea};
const Uuid kKdfAesKdbx4{0x7c, 0x02, 0xbb, 0x82, 0x79, 0xa7, 0x4a, 0xc0, 0x92, 0x7d, 0x11, 0x4a, 0x00, 0x64, 0x82, 0x38};
const Uuid kKdfArgon2d{0xef, 0x63, 0x6d, 0xdf, 0x8c, 0x29, 0x44, 0x4b, 0x91, 0xf7, 0xa9, 0xa4, 0x03, 0xe3, 0x0a, 0x0c};
const Uuid kKdfArgon2id{0x9e, 0x29, 0x8b, 0x19, 0x56, 0xdb, 0x47, 0x73, 0xb2, 0x3d, 0xfc, 0x3e, 0xc6, 0xf0, 0xa1, 0xe6};

namespace {

// The seed is the AES-256 key and the composite key is the data, encrypted over and over in place
// and hashed with SHA-256 at the end.
Result<SecureBytes> aes_kdf(const KdfParameters& p, ByteView composite) {
  // OpenSSL takes the key as a bare pointer and reads 32 bytes, so a shorter seed must be refused
  // here.
  if (p.seed.size() != 32) return corrupt("AES-KDF seed must be 32 bytes");
  if (composite.size() != 32) return corrupt("composite input must be 32 bytes");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, p.seed.data(), nullptr) != 1)
    return write_failed("AES-KDF could not start");
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  SecureBytes block(composite.begin(), composite.end());
  // The 32 bytes are two AES blocks, which ECB encrypts independently of each other in one call.
  // With 0 rounds the composite key goes straight into the hash.
  for (uint64_t i = 0; i < p.rounds; ++i) EVP_Cipher(ctx.get(), block.data(), block.data(), 32);
  SecureBytes out(32);
  SHA256(block.data(), block.size(), out.data());
  return out;
}

// Fills the libargon2 context by hand because the library's simpler hash calls have no arguments
// for a secret or associated data.
Result<SecureBytes> argon2(const KdfParameters& p, ByteView composite) {
  SecureBytes out(32);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  // libargon2 does not modify the password or salt.
  ctx.pwd = const_cast<uint8_t*>(composite.data());
  ctx.pwdlen = static_cast<uint32_t>(composite.size());
  // The context wants mutable pointers while p is const, so it gets local copies, which must live
  // until argon2_ctx returns.
  Bytes salt = p.seed, secret = p.secret, associated = p.associated;
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : secret.data();
  ctx.secretlen = static_cast<uint32_t>(secret.size());
  ctx.ad = associated.empty() ? nullptr : associated.data();
  ctx.adlen = static_cast<uint32_t>(associated.size());
  // Fits in 32 bits once check_kdf_limits has passed, as it refuses iterations above UINT32_MAX.
  ctx.t_cost = static_cast<uint32_t>(p.iterations);
  // Argon2 counts memory in KiB: 64 MiB is 67108864 bytes and becomes 65536. A remainder below
  // 1024 bytes is dropped.
  ctx.m_cost = static_cast<uint32_t>(p.memory / 1024);
  ctx.lanes = p.parallelism;
  ctx.threads = p.parallelism;
  ctx.version = p.version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, p.kind == KdfKind::argon2d ? Argon2_d : Argon2_id);
  // Running out of memory or threads says nothing against the file, so it is reported as
  // unsupported and other failures as corrupt.
  if (rc == ARGON2_MEMORY_ALLOCATION_ERROR || rc == ARGON2_THREAD_FAIL)
    return unsupported(std::string("Argon2 failed: ") + argon2_error_message(rc));
  if (rc != ARGON2_OK) return corrupt(std::string("Argon2 parameters are invalid: ") + argon2_error_message(rc));
  return out;
}

}  // namespace

Result<KdfParameters> KdfParameters::from_dictionary(const VariantDictionary& dict) {
  const Bytes* id = dict.bytes("$UUID");
  if (!id || id->size() != 16) return corrupt("derivation parameters lack an identifier");
  auto uuid = *uuid_from_bytes(*id);
  KdfParameters p;
  if (uuid == kKdfAes || uuid == kKdfAesKdbx4) {
    p.kind = KdfKind::aes;
    // Remembers which of the two AES-KDF identifiers was found, so that to_dictionary writes the
    // same one back.
    p.aes_kdbx4_id = uuid == kKdfAesKdbx4;
    auto rounds = dict.u64("R");
    auto* seed = dict.bytes("S");
    if (!rounds || !seed) return corrupt("AES-KDF parameters are incomplete");
    p.rounds = *rounds;
    p.seed = *seed;
    return p;
  }
  if (uuid == kKdfArgon2d || uuid == kKdfArgon2id) {
    p.kind = uuid == kKdfArgon2d ? KdfKind::argon2d : KdfKind::argon2id;
    auto* salt = dict.bytes("S");
    auto iterations = dict.u64("I");
    auto memory = dict.u64("M");
    auto parallelism = dict.u32("P");
    auto version = dict.u32("V");
    if (!salt || !iterations || !memory || !parallelism || !version)
      return corrupt("Argon2 parameters are incomplete");
    if (*version != 0x10 && *version != 0x13) return unsupported("Argon2 version is unknown");
    p.seed = *salt;
    p.iterations = *iterations;
    p.memory = *memory;
    p.parallelism = *parallelism;
    p.version = *version;
    // The secret and associated data are optional; when missing they stay empty, and to_dictionary
    // then leaves them out again.
    if (auto* k = dict.bytes("K")) p.secret = *k;
    if (auto* a = dict.bytes("A")) p.associated = *a;
    return p;
  }
  return unsupported("unknown derivation function");
}

VariantDictionary KdfParameters::to_dictionary() const {
  VariantDictionary d;
  const Uuid& id = kind == KdfKind::aes      ? (aes_kdbx4_id ? kKdfAesKdbx4 : kKdfAes)
                   : kind == KdfKind::argon2d ? kKdfArgon2d
                                              : kKdfArgon2id;
  d.set("$UUID", Bytes(id.begin(), id.end()));
  if (kind == KdfKind::aes) {
    d.set("R", rounds);
    d.set("S", seed);
    return d;
  }
  d.set("S", seed);
  d.set("P", parallelism);
  d.set("M", memory);
  d.set("I", iterations);
  d.set("V", version);
  if (!secret.empty()) d.set("K", secret);
  if (!associated.empty()) d.set("A", associated);
  return d;
}

void KdfParameters::reseed() {
  // 32 bytes suit both kinds: AES-KDF demands exactly that many and the Argon2 check at least 8.
  seed.assign(32, 0);
  random_fill(seed);
}

// Exceeding a limit gives unsupported, since the file may be valid but too costly; values Argon2
// cannot work with give corrupt. For AES-KDF just the rounds are checked here, and aes_kdf checks
// the seed length.
Result<void> check_kdf_limits(const KdfParameters& p, const KdfLimits& limits) {
  if (p.kind == KdfKind::aes) {
    if (p.rounds > limits.max_aes_rounds)
      return unsupported("AES-KDF rounds (" + std::to_string(p.rounds) + ") exceed the limit of " +
                         std::to_string(limits.max_aes_rounds));
    return {};
  }
  if (p.memory > limits.max_argon2_memory)
    return unsupported("Argon2 memory of " + std::to_string(p.memory >> 20) + " MiB exceeds the limit of " +
                       std::to_string(limits.max_argon2_memory >> 20) + " MiB");
  if (p.iterations > limits.max_argon2_iterations)
    return unsupported("Argon2 iterations (" + std::to_string(p.iterations) + ") exceed the limit of " +
                       std::to_string(limits.max_argon2_iterations));
  // Dividing the limit avoids the overflow that memory times iterations could cause. With a limit
  // of 16 GiB, 256 iterations allow exactly 64 MiB, while 257 allow slightly less and refuse it.
  // Zero iterations skip the division and are rejected below.
  if (p.iterations != 0 && p.memory > limits.max_argon2_work / p.iterations)
    return unsupported("Argon2 work of " + std::to_string(p.memory >> 20) + " MiB × " + std::to_string(p.iterations) +
                       " iterations exceeds the limit of " + std::to_string(limits.max_argon2_work >> 20) +
                       " MiB × iterations");
  if (p.parallelism > limits.max_argon2_parallelism)
    return unsupported("Argon2 parallelism (" + std::to_string(p.parallelism) + ") exceeds the limit of " +
                       std::to_string(limits.max_argon2_parallelism));
  // Argon2 needs at least 8 KiB per lane, so a parallelism of 2 needs 16 KiB. The 8ull makes the
  // product 64 bits wide, so a huge parallelism cannot wrap around and pass.
  if (p.iterations == 0 || p.parallelism == 0 || p.memory / 1024 < 8ull * p.parallelism ||
      p.iterations > UINT32_MAX || p.seed.size() < 8)
    return corrupt("Argon2 parameters are out of range");
  return {};
}

Result<SecureBytes> derive_key(const KdfParameters& p, ByteView composite_key) {
  return p.kind == KdfKind::aes ? aes_kdf(p, composite_key) : argon2(p, composite_key);
}

}  // namespace kv::tresor::kdbx
