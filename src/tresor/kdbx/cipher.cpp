/*
 * Encrypts and decrypts payloads with AES-256-CBC and ChaCha20 through OpenSSL and with
 * Twofish-CBC through libgcrypt. decrypt_payload and encrypt_payload check the key and IV sizes,
 * then pass the whole buffer to the helper for the cipher. EncryptSink does the same work
 * piecewise: create() sets up one of the two library contexts, write() passes ciphertext on to the
 * next sink, and finish() adds what the cipher still owes. It does not end the next sink, so the
 * caller must do that afterwards.
 */
#include "tresor/kdbx/cipher.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <gcrypt.h>
#include <openssl/evp.h>

namespace kv::tresor::kdbx {
namespace {

const Uuid kAes256{0x31, 0xc1, 0xf2, 0xe6, 0xbf, 0x71, 0x43, 0x50, 0xbe, 0x58, 0x05, 0x21, 0x6a, 0xfc, 0x5a, 0xff};
const Uuid kTwofish{0xad, 0x68, 0xf2, 0x9f, 0x57, 0x6f, 0x4b, 0xb9, 0xa3, 0x6a, 0xd4, 0x7a, 0xf9, 0x65, 0x34, 0x6c};
const Uuid kChaCha20{0xd6, 0x03, 0x8a, 0x2b, 0x8b, 0x6f, 0x4c, 0xb5, 0xa5, 0x24, 0x33, 0x9a, 0x31, 0xdb, 0xb5, 0x9a};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Out decides how the result is kept: decryption asks for SecureBytes, so plaintext is wiped on
// release, encryption for plain Bytes.
template <class Out>
Result<Out> openssl_run(const EVP_CIPHER* type, bool encrypt, ByteView key, ByteView iv, ByteView data) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), type, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    return write_failed("cipher could not start");
  // CBC output can be longer than the input by up to one 16-byte block of padding; 32 spare bytes
  // cover that, and the resize below cuts to what was written.
  Out out(data.size() + 32);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1)
    return corrupt("payload cannot be deciphered");
  // For CBC this step adds the padding or checks and strips it. ChaCha20 is a stream cipher and
  // yields nothing here, so n2 stays 0.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return corrupt("payload padding is invalid");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

// Closes the handle on every way out, early error returns included; h stays null until an open
// succeeds.
struct GcryHandle {
  gcry_cipher_hd_t h = nullptr;
  ~GcryHandle() {
    if (h) gcry_cipher_close(h);
  }
};

// libgcrypt wants its version check before other use and the finished flag last. The static local
// runs the sequence once, even when several threads arrive together.
void gcrypt_init() {
  static const bool done = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}

// Decrypts a copy in place, then checks and strips the padding by hand, since libgcrypt's CBC mode
// leaves it in the data. The length check at the top also ensures that out.back() has a byte to
// read.
Result<SecureBytes> twofish_decrypt(ByteView key, ByteView iv, ByteView data) {
  gcrypt_init();
  if (data.empty() || data.size() % 16 != 0) return corrupt("payload length is not a whole number of blocks");
  GcryHandle hd;
  if (gcry_cipher_open(&hd.h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) ||
      gcry_cipher_setkey(hd.h, key.data(), key.size()) || gcry_cipher_setiv(hd.h, iv.data(), iv.size()))
    return write_failed("Twofish could not start");
  SecureBytes out(data.begin(), data.end());
  if (gcry_cipher_decrypt(hd.h, out.data(), out.size(), nullptr, 0)) return corrupt("payload cannot be deciphered");
  // The last byte tells how many padding bytes there are, 1 to 16, and each of them must hold that
  // same number. 32 bytes ending in five bytes of value 5 leave 27.
  uint8_t pad = out.back();
  if (pad == 0 || pad > 16) return corrupt("payload padding is invalid");
  for (std::size_t i = out.size() - pad; i < out.size(); ++i)
    if (out[i] != pad) return corrupt("payload padding is invalid");
  out.resize(out.size() - pad);
  return out;
}

Result<Bytes> twofish_encrypt(ByteView key, ByteView iv, ByteView data) {
  gcrypt_init();
  GcryHandle hd;
  if (gcry_cipher_open(&hd.h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) ||
      gcry_cipher_setkey(hd.h, key.data(), key.size()) || gcry_cipher_setiv(hd.h, iv.data(), iv.size()))
    return write_failed("Twofish could not start");
  // At least one byte is added, so decryption finds a count to read: 20 bytes get 12 more and
  // become 32, while 32 bytes get a full block of 16 and become 48.
  auto pad = static_cast<uint8_t>(16 - data.size() % 16);
  Bytes out(data.begin(), data.end());
  out.insert(out.end(), pad, pad);
  if (gcry_cipher_encrypt(hd.h, out.data(), out.size(), nullptr, 0)) return write_failed("Twofish failed");
  return out;
}

// OpenSSL's ChaCha20 takes a 16-byte IV: a 32-bit block counter followed by
// the 96-bit nonce of the file.
std::array<uint8_t, 16> chacha_iv(ByteView nonce) {
  // The zeroed first four bytes start the block counter at 0. The nonce must be 12 bytes long to
  // fit behind them, which the callers check through cipher_iv_size.
  std::array<uint8_t, 16> iv{};
  std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
  return iv;
}

}  // namespace

std::optional<Cipher> cipher_from_uuid(const Uuid& id) {
  if (id == kAes256) return Cipher::aes256;
  if (id == kTwofish) return Cipher::twofish;
  if (id == kChaCha20) return Cipher::chacha20;
  return std::nullopt;
}

const Uuid& cipher_uuid(Cipher c) {
  switch (c) {
    case Cipher::aes256: return kAes256;
    case Cipher::twofish: return kTwofish;
    case Cipher::chacha20: return kChaCha20;
  }
  // Reached only with a value outside the enum, as the switch covers its three members.
  return kAes256;
}

std::size_t cipher_iv_size(Cipher c) { return c == Cipher::chacha20 ? 12 : 16; }

Result<SecureBytes> decrypt_payload(Cipher c, ByteView key, ByteView iv, ByteView data) {
  // OpenSSL gets bare pointers and reads as many bytes as the cipher needs, so a short key or IV
  // would be read past its end.
  if (key.size() != 32 || iv.size() != cipher_iv_size(c)) return corrupt("cipher parameters have the wrong size");
  switch (c) {
    case Cipher::aes256: return openssl_run<SecureBytes>(EVP_aes_256_cbc(), false, key, iv, data);
    case Cipher::chacha20: return openssl_run<SecureBytes>(EVP_chacha20(), false, key, chacha_iv(iv), data);
    case Cipher::twofish: return twofish_decrypt(key, iv, data);
  }
  return unsupported("unknown cipher");
}

Result<Bytes> encrypt_payload(Cipher c, ByteView key, ByteView iv, ByteView data) {
  if (key.size() != 32 || iv.size() != cipher_iv_size(c)) return write_failed("cipher parameters have the wrong size");
  switch (c) {
    case Cipher::aes256: return openssl_run<Bytes>(EVP_aes_256_cbc(), true, key, iv, data);
    case Cipher::chacha20: return openssl_run<Bytes>(EVP_chacha20(), true, key, chacha_iv(iv), data);
    case Cipher::twofish: return twofish_encrypt(key, iv, data);
  }
  return write_failed("unknown cipher");
}

// A null ctx is how write() and finish() know that the cipher is Twofish. next is held by
// reference and must outlive the sink. For Twofish, pending gathers up to 64 KiB before it is
// encrypted, so between writes it can hold many whole blocks too.
struct EncryptSink::State {
  explicit State(ByteSink& n) : next(n) {}
  ByteSink& next;
  CipherCtx ctx{nullptr, EVP_CIPHER_CTX_free};  // AES, ChaCha20
  GcryHandle twofish;
  SecureBytes pending;  // Twofish: the start of a block not yet whole
  SecureBytes out;
  bool failed = false;
};

EncryptSink::EncryptSink(std::unique_ptr<State> s) : s_(std::move(s)) {}
EncryptSink::~EncryptSink() = default;

Result<std::unique_ptr<EncryptSink>> EncryptSink::create(Cipher c, ByteView key, ByteView iv, ByteSink& next) {
  if (key.size() != 32 || iv.size() != cipher_iv_size(c)) return write_failed("cipher parameters have the wrong size");
  auto s = std::make_unique<State>(next);
  if (c == Cipher::twofish) {
    gcrypt_init();
    if (gcry_cipher_open(&s->twofish.h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) ||
        gcry_cipher_setkey(s->twofish.h, key.data(), key.size()) || gcry_cipher_setiv(s->twofish.h, iv.data(), iv.size()))
      return write_failed("Twofish could not start");
  } else {
    // A named array, because the pointer passed to the init call below must still be valid there;
    // for AES it stays unused.
    const std::array<uint8_t, 16> chacha = c == Cipher::chacha20 ? chacha_iv(iv) : std::array<uint8_t, 16>{};
    const EVP_CIPHER* type = c == Cipher::chacha20 ? EVP_chacha20() : EVP_aes_256_cbc();
    s->ctx.reset(EVP_CIPHER_CTX_new());
    if (!s->ctx || EVP_CipherInit_ex(s->ctx.get(), type, nullptr, key.data(),
                                     c == Cipher::chacha20 ? chacha.data() : iv.data(), 1) != 1)
      return write_failed("cipher could not start");
  }
  return std::unique_ptr<EncryptSink>(new EncryptSink(std::move(s)));
}

void EncryptSink::write(ByteView data) {
  constexpr std::size_t kChunk = 1u << 16;
  auto& s = *s_;
  if (s.failed) return;
  if (s.ctx) {
    // Pieces of at most 64 KiB keep the output buffer small and the length within int, however
    // much a caller writes at once.
    for (std::size_t pos = 0; pos < data.size(); pos += kChunk) {
      const ByteView piece = data.subspan(pos, std::min(kChunk, data.size() - pos));
      s.out.resize(piece.size() + 32);
      int n = 0;
      if (EVP_CipherUpdate(s.ctx.get(), s.out.data(), &n, piece.data(), static_cast<int>(piece.size())) != 1) {
        s.failed = true;
        return;
      }
      // CBC holds back an incomplete block, so a short write may yield no output yet.
      if (n > 0) s.next.write(ByteView(s.out.data(), static_cast<std::size_t>(n)));
    }
    return;
  }
  // Each pass tops pending up to 64 KiB. If it is still short, the data has run out and the loop
  // ends; otherwise the 65536 bytes, 4096 blocks of 16, are encrypted in place and handed on. The
  // handle keeps the CBC chaining value between calls, so the pieces join up as if encrypted at
  // once.
  for (std::size_t pos = 0; pos < data.size();) {
    const std::size_t n = std::min(kChunk - s.pending.size(), data.size() - pos);
    s.pending.insert(s.pending.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                     data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    const std::size_t whole = s.pending.size() / 16 * 16;
    if (s.pending.size() < kChunk) continue;
    if (gcry_cipher_encrypt(s.twofish.h, s.pending.data(), whole, nullptr, 0)) {
      s.failed = true;
      return;
    }
    s.next.write(ByteView(s.pending.data(), whole));
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(whole));
  }
}

Result<void> EncryptSink::finish() {
  auto& s = *s_;
  if (s.failed) return write_failed("encryption failed");
  // Set before the last step, so a later write() is ignored and a second finish() reports failure.
  s.failed = true;  // nothing more after the end
  if (s.ctx) {
    s.out.resize(32);
    int n = 0;
    if (EVP_CipherFinal_ex(s.ctx.get(), s.out.data(), &n) != 1) return write_failed("encryption failed");
    if (n > 0) s.next.write(ByteView(s.out.data(), static_cast<std::size_t>(n)));
    return {};
  }
  // Pads as twofish_encrypt does. With nothing pending a full block of 16 is still written, so
  // even an empty input gives 16 bytes.
  const auto pad = static_cast<uint8_t>(16 - s.pending.size() % 16);
  s.pending.insert(s.pending.end(), pad, pad);
  if (gcry_cipher_encrypt(s.twofish.h, s.pending.data(), s.pending.size(), nullptr, 0)) return write_failed("Twofish failed");
  s.next.write(s.pending);
  return {};
}

}  // namespace kv::tresor::kdbx
