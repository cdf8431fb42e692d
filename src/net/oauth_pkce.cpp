/*
 * Draws random bytes and hashes a verifier with OpenSSL, each turned into text.
 */
#include "net/oauth_pkce.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

#include "util/base64.hpp"

namespace kv::net {

std::string oauth_zufall(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  RAND_bytes(b.data(), static_cast<int>(bytes));
  std::string out = base64::url_kodieren(b);
  // Wipes the raw bytes before the vector frees them; the encoded text goes to the caller.
  OPENSSL_cleanse(b.data(), b.size());
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  std::uint8_t d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(verifier.data(), verifier.size(), d, &n, EVP_sha256(), nullptr);
  // SHA-256 sets n to 32, which encodes to 43 characters.
  return base64::url_kodieren(std::span<const std::uint8_t>(d, n));
}

}  // namespace kv::net
