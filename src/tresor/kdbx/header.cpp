/*
 * Parses and writes the unencrypted outer header of a database file. read_outer_header() checks
 * signature and version, then passes the fields one by one to read_field(), which checks each
 * alone and stores it in an OuterHeader. Checks that need several fields wait until the end field
 * has been read, as fields may come in any order. Writing goes one way only: write_outer_header()
 * produces KDBX 4.1 and ignores what belongs to KDBX 3.
 */
#include "tresor/kdbx/header.hpp"

#include <string>

#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

// These numbers are stored in the file and must not change. Fields 5, 6, 8, 9 and 10 are accepted
// only in KDBX 3, while 11 and 12 take effect only in KDBX 4.
enum HeaderField : uint8_t {
  kEndOfHeader = 0,
  kComment = 1,
  kCipherId = 2,
  kCompressionFlags = 3,
  kMasterSeed = 4,
  kTransformSeed = 5,
  kTransformRounds = 6,
  kEncryptionIv = 7,
  kProtectedStreamKey = 8,
  kStreamStartBytes = 9,
  kInnerRandomStreamId = 10,
  kKdfParameters = 11,
  kPublicCustomData = 12,
};

// Gives the field's number and not its name: a name such as that of field 8 would put the word
// "key" into a message about damage.
Result<void> legacy_field(uint8_t id) {
  return corrupt("header field " + std::to_string(id) + " belongs to KDBX 3 and is not allowed in KDBX 4");
}

// has_cipher is reported separately because h.cipher holds some value even when the file names no
// cipher. A field that occurs twice replaces its earlier value.
Result<void> read_field(OuterHeader& h, uint8_t id, ByteView v, bool& has_cipher) {
  const bool v3 = h.version.major < 4;
  switch (id) {
    case kComment: return {};
    case kCipherId: {
      auto uuid = uuid_from_bytes(v);
      if (!uuid) return corrupt("cipher identifier has the wrong size");
      auto c = cipher_from_uuid(*uuid);
      if (!c) return unsupported("cipher " + uuid_to_text(*uuid) + " is not supported");
      h.cipher = *c;
      has_cipher = true;
      return {};
    }
    case kCompressionFlags:
      if (v.size() != 4) return corrupt("compression field has the wrong size");
      // Has to come before the cast below, which would turn any number into a Compression; only 0
      // and 1 pass.
      if (auto flags = load_le<uint32_t>(v.data()); flags > 1) return unsupported("compression method is unknown");
      h.compression = static_cast<Compression>(load_le<uint32_t>(v.data()));
      return {};
    case kMasterSeed:
      if (v.size() != 32) return corrupt("master seed has the wrong size");
      h.master_seed.assign(v.begin(), v.end());
      return {};
    // The length is not checked yet, since the right one depends on the cipher, whose field may
    // still follow.
    case kEncryptionIv: h.iv.assign(v.begin(), v.end()); return {};
    case kTransformSeed:
      if (!v3) return legacy_field(id);
      h.kdf.seed.assign(v.begin(), v.end());
      return {};
    case kTransformRounds:
      if (!v3) return legacy_field(id);
      if (v.size() != 8) return corrupt("transform rounds field has the wrong size");
      h.kdf.rounds = load_le<uint64_t>(v.data());
      return {};
    case kProtectedStreamKey:
      if (!v3) return legacy_field(id);
      h.protected_stream_key.assign(v.begin(), v.end());
      return {};
    case kStreamStartBytes:
      if (!v3) return legacy_field(id);
      h.stream_start_bytes.assign(v.begin(), v.end());
      return {};
    case kInnerRandomStreamId:
      if (!v3) return legacy_field(id);
      if (v.size() != 4) return corrupt("inner stream field has the wrong size");
      h.inner_stream = load_le<uint32_t>(v.data());
      return {};
    case kKdfParameters: {
      if (v3) return {};  // a KDBX 4 field in a KDBX 3 file: skipped, as the peers do
      KV_TRY_ASSIGN(auto dict, VariantDictionary::parse(v));
      KV_TRY_ASSIGN(h.kdf, KdfParameters::from_dictionary(dict));
      return {};
    }
    case kPublicCustomData: {
      if (v3) return {};  // a KDBX 4 field in a KDBX 3 file: skipped, as the peers do
      KV_TRY_ASSIGN(auto dict, VariantDictionary::parse(v));
      h.public_custom_data = std::move(dict);
      return {};
    }
    default: break;
  }
  // A field this version does not know is skipped, as the peers skip it.
  return {};
}

// Writes the length in four bytes as KDBX 4 has it; KDBX 3 uses two, so this does not suit the
// older format.
void write_field(Bytes& out, uint8_t id, ByteView data) {
  out.push_back(id);
  append_le<uint32_t>(out, static_cast<uint32_t>(data.size()));
  append_bytes(out, data);
}

}  // namespace

Result<FormatVersion> read_format_version(ByteView file) {
  ByteReader in(file);
  uint32_t sig1 = 0, sig2 = 0, version = 0;
  if (!in.read(sig1) || !in.read(sig2) || !in.read(version)) return corrupt("file is too short");
  if (sig1 != kSignature1) return unsupported("not a KeePass database");
  if (sig2 == kSignatureKdb1) return unsupported("KeePass 1 databases (.kdb) are not supported");
  if (sig2 != kSignature2) return unsupported("not a KeePass 2 database");
  // The upper half is the major and the lower half the minor number: 0x00040001 is 4.1.
  FormatVersion v{static_cast<uint16_t>(version >> 16), static_cast<uint16_t>(version & 0xFFFF)};
  // The minor number is limited for major version 4 only; any 3.x goes on to the KDBX 3 rules.
  if (v.major < 3 || v.major > 4 || (v.major == 4 && v.minor > 1))
    return unsupported("format version " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                       " is not supported");
  return v;
}

Result<OuterHeader> read_outer_header(ByteView file) {
  OuterHeader h;
  KV_TRY_ASSIGN(h.version, read_format_version(file));
  const bool v3 = h.version.major < 4;
  // KDBX 3 has no field that names the derivation, so it is set here and read_field() adds only
  // seed and rounds.
  if (v3) h.kdf.kind = KdfKind::aes;
  // Skips the three 32-bit numbers read_format_version() has just read; its success means that at
  // least 12 bytes are there.
  ByteReader in(file.subspan(12));
  bool has_cipher = false;
  for (;;) {
    uint8_t id = 0;
    uint32_t len = 0;
    if (!in.read(id)) return corrupt("header is truncated");
    if (v3) {
      uint16_t len16 = 0;
      if (!in.read(len16)) return corrupt("header is truncated");
      len = len16;
    } else if (!in.read(len)) {
      return corrupt("header is truncated");
    }
    ByteView value;
    if (!in.take(len, value)) return corrupt("header field runs past the end of the file");
    // Leaves only after the end field's value has been taken, so that h.size below includes it.
    if (id == kEndOfHeader) break;
    KV_TRY(read_field(h, id, value, has_cipher));
  }
  // The reader started behind the first 12 bytes, so they are added to give an offset into the
  // whole file. In KDBX 4 the header checksum begins there.
  h.size = 12 + in.position();
  if (!has_cipher || h.master_seed.empty() || h.iv.empty()) return corrupt("header lacks required fields");
  if (h.iv.size() != cipher_iv_size(h.cipher)) return corrupt("encryption IV has the wrong size");
  if (v3 && (h.kdf.seed.size() != 32 || h.stream_start_bytes.size() != 32 || h.protected_stream_key.empty()))
    return corrupt("header lacks required fields");
  if (!v3 && h.kdf.seed.empty()) return corrupt("header lacks derivation parameters");
  return h;
}

Bytes write_outer_header(const OuterHeader& h) {
  Bytes out;
  append_le<uint32_t>(out, kSignature1);
  append_le<uint32_t>(out, kSignature2);
  // Yields 0x00040001, version 4.1, whatever h.version says.
  append_le<uint32_t>(out, (uint32_t{4} << 16) | 1);
  const auto& cipher = cipher_uuid(h.cipher);
  write_field(out, kCipherId, cipher);
  Bytes flags;
  append_le<uint32_t>(flags, static_cast<uint32_t>(h.compression));
  write_field(out, kCompressionFlags, flags);
  write_field(out, kMasterSeed, h.master_seed);
  write_field(out, kEncryptionIv, h.iv);
  write_field(out, kKdfParameters, h.kdf.to_dictionary().serialize());
  // An empty dictionary is left out, so it reads back as no dictionary at all.
  if (h.public_custom_data && !h.public_custom_data->empty())
    write_field(out, kPublicCustomData, h.public_custom_data->serialize());
  static const uint8_t kEnd[] = {'\r', '\n', '\r', '\n'};
  write_field(out, kEndOfHeader, kEnd);
  return out;
}

}  // namespace kv::tresor::kdbx
