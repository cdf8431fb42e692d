#pragma once
// The outer header: signatures, version and the unencrypted fields that say
// how the payload is protected.
#include <cstdint>
#include <optional>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/cipher.hpp"
#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/kdf.hpp"
#include "tresor/kdbx/variant_dictionary.hpp"

namespace kv::tresor::kdbx {

inline constexpr std::uint32_t kSignature1 = 0x9AA2D903;
inline constexpr std::uint32_t kSignature2 = 0xB54BFB67;
inline constexpr std::uint32_t kSignatureKdb1 = 0xB54BFB65;

struct FormatVersion {
  std::uint16_t major = 4;
  std::uint16_t minor = 1;
  auto operator<=>(const FormatVersion&) const = default;
};

enum class Compression : std::uint32_t { none = 0, gzip = 1 };

struct OuterHeader {
  FormatVersion version;
  Cipher cipher = Cipher::aes256;
  Compression compression = Compression::gzip;
  Bytes master_seed;
  Bytes iv;
  KdfParameters kdf;
  std::optional<VariantDictionary> public_custom_data;  // KDBX 4
  // KDBX 3.1 only: these live in the inner header of KDBX 4.
  SecureBytes protected_stream_key;
  Bytes stream_start_bytes;
  std::uint32_t inner_stream = 0;
  // Length of the header in the file, end field included.
  std::size_t size = 0;
};

// Reads the signatures and version only.
Result<FormatVersion> read_format_version(ByteView file);
Result<OuterHeader> read_outer_header(ByteView file);
// Writes a KDBX 4.1 header.
Bytes write_outer_header(const OuterHeader& h);

}  // namespace kv::tresor::kdbx
