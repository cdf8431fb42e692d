#pragma once
// Outer ciphers of the payload: AES-256-CBC, Twofish-CBC (both PKCS#7
// padded) and ChaCha20.
#include <memory>
#include <optional>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/uuid.hpp"

namespace kv::tresor::kdbx {

enum class Cipher { aes256, twofish, chacha20 };

std::optional<Cipher> cipher_from_uuid(const Uuid& id);
const Uuid& cipher_uuid(Cipher c);
std::size_t cipher_iv_size(Cipher c);

// A padding failure on decryption is reported as ErrorKind::corrupt; the
// KDBX 3.1 reader, which has no authentication before this point, turns it
// into a wrong key.
Result<SecureBytes> decrypt_payload(Cipher c, ByteView key, ByteView iv, ByteView data);
Result<Bytes> encrypt_payload(Cipher c, ByteView key, ByteView iv, ByteView data);

// Encrypts what is written into it and hands the ciphertext on to `next` as
// it comes: the bytes equal encrypt_payload() of the whole input.
class EncryptSink final : public ByteSink {
 public:
  static Result<std::unique_ptr<EncryptSink>> create(Cipher c, ByteView key, ByteView iv, ByteSink& next);
  ~EncryptSink() override;
  EncryptSink(const EncryptSink&) = delete;
  EncryptSink& operator=(const EncryptSink&) = delete;
  void write(ByteView data) override;
  // Pads and ends the stream; after a failure nothing more is handed on.
  Result<void> finish();

 private:
  struct State;
  explicit EncryptSink(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace kv::tresor::kdbx
