/*
 * Derives a keystream from a key and XORs it over protected values, with OpenSSL doing ChaCha20
 * and libgcrypt doing Salsa20. InnerStream::create hashes the key, starts one of the two ciphers
 * and puts its handle in State; apply then works on whichever handle is set. The keystream
 * position lives in that handle, so values must pass through apply in the same order and lengths
 * on reading as on writing.
 */
#include "tresor/kdbx/inner_stream.hpp"

#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kv::tresor::kdbx {

struct InnerStream::State {
  EVP_CIPHER_CTX* chacha = nullptr;
  gcry_cipher_hd_t salsa = nullptr;
  ~State() {
    // Also frees a half-started cipher when create returns an error early.
    if (chacha) EVP_CIPHER_CTX_free(chacha);
    if (salsa) gcry_cipher_close(salsa);
  }
};

InnerStream::InnerStream(std::unique_ptr<State> s) : state_(std::move(s)) {}
InnerStream::InnerStream(InnerStream&&) noexcept = default;
InnerStream& InnerStream::operator=(InnerStream&&) noexcept = default;
// Defaulted here because unique_ptr needs the complete State to destroy it.
InnerStream::~InnerStream() = default;

Result<InnerStream> InnerStream::create(std::uint32_t kind, ByteView key) {
  auto state = std::make_unique<State>();
  if (kind == static_cast<uint32_t>(InnerStreamKind::chacha20)) {
    SecureBytes hash(64);
    SHA512(key.data(), key.size(), hash.data());
    // OpenSSL's ChaCha20 takes 16 IV bytes, a 4-byte block counter followed by a 12-byte nonce.
    // The counter starts at 0, hash bytes 0 to 31 are the key and bytes 32 to 43 the nonce.
    SecureBytes iv(4, 0);
    iv.insert(iv.end(), hash.begin() + 32, hash.begin() + 44);
    state->chacha = EVP_CIPHER_CTX_new();
    if (!state->chacha || EVP_EncryptInit_ex(state->chacha, EVP_chacha20(), nullptr, hash.data(), iv.data()) != 1)
      return write_failed("ChaCha20 could not start");
    return InnerStream(std::move(state));
  }
  if (kind == static_cast<uint32_t>(InnerStreamKind::salsa20)) {
    static const uint8_t kSalsaIv[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
    // libgcrypt must be initialised through this call before its other functions are used.
    gcry_check_version(nullptr);
    SecureBytes hash(32);
    SHA256(key.data(), key.size(), hash.data());
    if (gcry_cipher_open(&state->salsa, GCRY_CIPHER_SALSA20, GCRY_CIPHER_MODE_STREAM, 0) ||
        gcry_cipher_setkey(state->salsa, hash.data(), hash.size()) ||
        gcry_cipher_setiv(state->salsa, kSalsaIv, sizeof kSalsaIv))
      return write_failed("Salsa20 could not start");
    return InnerStream(std::move(state));
  }
  return unsupported("inner stream cipher " + std::to_string(kind) + " is not supported");
}

void InnerStream::apply(std::span<std::uint8_t> data) {
  if (data.empty()) return;
  if (state_->chacha) {
    int n = 0;
    // Encrypting in place serves both directions, since XORing the same keystream twice restores
    // the data.
    EVP_EncryptUpdate(state_->chacha, data.data(), &n, data.data(), static_cast<int>(data.size()));
  } else {
    gcry_cipher_encrypt(state_->salsa, data.data(), data.size(), nullptr, 0);
  }
}

}  // namespace kv::tresor::kdbx
