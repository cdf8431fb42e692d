#pragma once
// minisign signatures (Ed25519): the public key, the signature file, and the
// check of a file against both, including the signature over the trusted
// comment. Prehashed ("ED", BLAKE2b-512) and plain ("Ed") signatures.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kv::update {

struct MinisignSchluessel {
  std::array<std::uint8_t, 8> kennung{};
  std::array<std::uint8_t, 32> schluessel{};
};

struct MinisignSignatur {
  bool vorgehasht = true;  // "ED": signs BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> kennung{};
  std::array<std::uint8_t, 64> signatur{};
  std::string vertrauter_kommentar;
  std::array<std::uint8_t, 64> globale_signatur{};
};

// The key text (two lines), or that text in standard base64.
std::expected<MinisignSchluessel, std::string> schluessel_lesen(std::string_view text);

// The signature file text (four lines), or that text in standard base64.
std::expected<MinisignSignatur, std::string> signatur_lesen(std::string_view text);

// Checks the file against the signature and key. The error says why not.
std::expected<void, std::string> datei_pruefen(const std::filesystem::path& datei, const MinisignSignatur& sig,
                                               const MinisignSchluessel& schluessel);

// Standard base64 with padding, strict; absent when malformed.
std::optional<std::string> base64_lesen(std::string_view text);

}  // namespace kv::update
