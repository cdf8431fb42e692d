#pragma once
// The composite key: SHA-256 over the parts the user gives, the password's
// SHA-256 first, then the key-file key.
#include <optional>
#include <string>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"

namespace kv::tresor::kdbx {

class CompositeKey {
 public:
  // password: the UTF-8 password, or nothing when the key has no password
  // part; key_file: the contents of a key file, or nothing.
  static Result<CompositeKey> make(std::optional<std::string_view> password, std::optional<ByteView> key_file);
  ByteView raw() const { return raw_; }

 private:
  SecureBytes raw_;
};

// The 32 bytes a key file contributes: XML key files (versions 1.0 and 2.0,
// the latter with its hash check), 32 raw bytes, 64 hexadecimal characters,
// or else the SHA-256 of the whole file.
Result<SecureBytes> key_file_key(ByteView contents);

// Text of an XML key file, version 2.0, for 32 bytes of key material.
std::string key_file_v2_text(ByteView key32);

}  // namespace kv::tresor::kdbx
