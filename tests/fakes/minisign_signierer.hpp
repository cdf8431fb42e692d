#pragma once
// A minisign key pair for tests: the public key as the configuration holds it
// (base64 of the two-line key file) and signatures as the update manifest
// carries them (base64 of the four-line signature file).
#include <array>
#include <string>
#include <string_view>

namespace kvfake {

class MinisignSignierer {
 public:
  MinisignSignierer();  // a fresh Ed25519 key with a random key id
  ~MinisignSignierer();
  MinisignSignierer(const MinisignSignierer&) = delete;
  MinisignSignierer& operator=(const MinisignSignierer&) = delete;

  std::string oeffentlich_base64() const;
  // prehashed: "ED" (BLAKE2b-512 of the data), else "Ed".
  std::string signieren_base64(std::string_view daten, bool prehashed = true,
                               std::string_view vertraut = "timestamp:1700000000") const;

 private:
  void* schluessel_;  // EVP_PKEY
  std::array<unsigned char, 8> kennung_{};
};

}  // namespace kvfake
