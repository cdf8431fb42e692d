/*
 * Creates an Ed25519 key with OpenSSL and writes the public key and signatures in minisign's text
 * layout. The constructor sets the key and its id once; both outputs carry that id, so a verifier
 * can match a signature to its key. Each signature file holds two signatures, the second made over
 * the first.
 */
#include "minisign_signierer.hpp"

#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kvfake {

namespace {

// EVP_EncodeBlock also writes a closing NUL, hence the extra byte, which resize cuts off again: 42
// bytes need 57 and give 56 characters.
std::string b64(std::string_view d) {
  std::string out(4 * ((d.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(d.data()),
                          static_cast<int>(d.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ed25519(EVP_PKEY* k, std::string_view nachricht) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  std::size_t n = 64;
  // No digest is named because Ed25519 does its own hashing; OpenSSL offers it only through the
  // one-shot EVP_DigestSign.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k) != 1 ||
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(nachricht.data()), nachricht.size()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  EVP_MD_CTX_free(ctx);
  return sig;
}

}  // namespace

MinisignSignierer::MinisignSignierer() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* k = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1)
    throw std::runtime_error("Ed25519 key generation failed");
  EVP_PKEY_CTX_free(ctx);
  schluessel_ = k;
  RAND_bytes(kennung_.data(), 8);
}

MinisignSignierer::~MinisignSignierer() { EVP_PKEY_free(static_cast<EVP_PKEY*>(schluessel_)); }

std::string MinisignSignierer::oeffentlich_base64() const {
  unsigned char pk[32];
  std::size_t n = 32;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(schluessel_), pk, &n);
  std::string roh = "Ed" + std::string(reinterpret_cast<const char*>(kennung_.data()), 8) +
                    std::string(reinterpret_cast<const char*>(pk), 32);
  char id[17];
  // The id is printed from its last byte to its first, as a little-endian number: bytes 01 02 ...
  // 08 give "0807060504030201". Each closing NUL is overwritten by the next pair.
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", kennung_[static_cast<std::size_t>(7 - i)]);
  std::string datei = "untrusted comment: minisign public key " + std::string(id) + "\n" + b64(roh) + "\n";
  // The whole file is encoded again, so the key inside is base64 within base64.
  return b64(datei);
}

std::string MinisignSignierer::signieren_base64(std::string_view daten, bool prehashed, std::string_view vertraut) const {
  std::string nachricht(daten);
  if (prehashed) {
    unsigned char h[64];
    unsigned int n = 0;
    EVP_Digest(daten.data(), daten.size(), h, &n, EVP_blake2b512(), nullptr);
    nachricht.assign(reinterpret_cast<const char*>(h), 64);
  }
  auto* k = static_cast<EVP_PKEY*>(schluessel_);
  std::string sig = ed25519(k, nachricht);
  std::string roh = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(kennung_.data()), 8) + sig;
  // The global signature covers the 64 raw signature bytes and the comment without its "trusted
  // comment: " prefix. It is never prehashed, whatever the flag says.
  std::string global = ed25519(k, sig + std::string(vertraut));
  std::string datei = "untrusted comment: signature from minisign secret key\n" + b64(roh) + "\ntrusted comment: " +
                      std::string(vertraut) + "\n" + b64(global) + "\n";
  return b64(datei);
}

}  // namespace kvfake
