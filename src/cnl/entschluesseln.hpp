#pragma once
// The two containers a page may post: the encrypted link list (AES-128-CBC,
// key and IV from the hex digits in the "jk" field) and a DLC container,
// which is only checked for its form and passed on unread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::cnl {

inline constexpr std::size_t ENTSCHLUESSELT_MAX = 3'145'728;

// The key in "jk": the first run of exactly 32 hex digits, bounded by
// non-hex characters or the ends. The text is only scanned, never run.
std::optional<std::array<std::uint8_t, 16>> schluessel_finden(std::string_view jk);

// The decrypted text of "crypted": blanks read as "+" (form decoding made
// them of the Base64 plus signs), other white space dropped, canonical Base64
// of 16 to 3 MiB bytes in whole blocks, AES-128-CBC with the key as IV and no
// padding removed, broken UTF-8 replaced, trailing NULs cut.
std::optional<std::string> links_entschluesseln(std::string_view jk, std::string_view crypted);

// A posted DLC container: "crypted" without any white space, when the rest is
// at least 16 characters of the Base64 alphabet and "=".
std::optional<std::string> dlc_text(std::string_view crypted);

}  // namespace kv::cnl
