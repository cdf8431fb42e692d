/*
 * Turns a password, a key file or both into the one 32-byte hash that CompositeKey holds.
 * key_file_key finds out which form a key file has and extracts its key; make() joins that to the
 * password's hash and hashes the result. key_file_v2_text goes the other way and writes a key in
 * the version 2.0 XML form that xml_key_file reads.
 */
#include "tresor/kdbx/composite_key.hpp"

#include <algorithm>

#include <openssl/sha.h>
#include <pugixml.hpp>

#include "tresor/kdbx/codec.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor::kdbx {
namespace {

SecureBytes sha256(ByteView data) {
  SecureBytes out(32);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

// A UTF-8 byte order mark and leading white space may come before the '<'.
bool looks_like_xml(ByteView contents) {
  auto text = as_text(contents);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

std::string without_space(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// Nothing when the contents are not an XML key file at all.
std::optional<Result<SecureBytes>> xml_key_file(ByteView contents) {
  if (!looks_like_xml(contents)) return std::nullopt;
  // Parsed in place from a buffer of ours, so the key text is wiped afterwards.
  SecureBytes buffer(contents.begin(), contents.end());
  // Its nodes point into buffer, so it is declared after it and destroyed first.
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_utf8))
    return std::nullopt;
  // XML with another root is no key file; key_file_key then treats it like other contents. From
  // here on a defect is an error instead, so a damaged key file is not silently hashed as raw
  // bytes.
  auto root = doc.child("KeyFile");
  if (!root) return std::nullopt;
  std::string version = root.child("Meta").child_value("Version");
  auto data = root.child("Key").child("Data");
  std::string text = without_space(data.child_value());
  if (version == "1.0" || version == "1.00") {
    auto key = base64_decode(text);
    if (!key || key->empty()) return wrong_key("the key file's data is malformed");
    return std::move(*key);
  }
  if (version == "2.0" || version == "2.00") {
    auto key = hex_decode(text);
    if (!key || key->empty()) return wrong_key("the key file's data is malformed");
    auto expected = hex_decode(without_space(data.attribute("Hash").value()));
    auto digest = sha256(*key);
    // The Hash attribute holds the first four bytes of the key's SHA-256. A missing attribute
    // decodes to an empty buffer and fails the size test, which must precede std::equal.
    if (!expected || expected->size() != 4 || !std::equal(expected->begin(), expected->end(), digest.begin()))
      return wrong_key("the key file's hash check failed");
    return std::move(*key);
  }
  return wrong_key("the key file's version is unknown");
}

}  // namespace

// The forms are tried from the most specific down: XML, 32 raw bytes, 64 hex digits, then the
// SHA-256 of the contents. 64 bytes that are not all hex digits fall through to the hash.
Result<SecureBytes> key_file_key(ByteView contents) {
  if (auto xml = xml_key_file(contents)) return std::move(*xml);
  if (contents.size() == 32) return SecureBytes(contents.begin(), contents.end());
  if (contents.size() == 64)
    if (auto hex = hex_decode(as_text(contents))) return std::move(*hex);
  return sha256(contents);
}

Result<CompositeKey> CompositeKey::make(std::optional<std::string_view> password, std::optional<ByteView> key_file) {
  SecureBytes parts;
  // An empty password still adds its hash, while an absent one adds nothing, so the two give
  // different keys. The password must come before the key file, as the final hash depends on the
  // order.
  if (password) {
    auto hash = sha256(as_bytes(*password));
    append_bytes(parts, hash);
  }
  if (key_file) {
    KV_TRY_ASSIGN(auto key, key_file_key(*key_file));
    append_bytes(parts, key);
  }
  CompositeKey k;
  k.raw_ = sha256(parts);
  return k;
}

std::string key_file_v2_text(ByteView key32) {
  auto hex = hex_encode_upper(key32);
  auto hash = hex_encode_upper(ByteView(sha256(key32)).first(4));
  std::string lines[2];
  for (int line = 0; line < 2; ++line)
    for (int group = 0; group < 4; ++group) {
      if (group > 0) lines[line] += ' ';
      lines[line] += hex.substr(static_cast<std::size_t>((line * 4 + group) * 8), 8);
    }
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile>\n    <Meta>\n        <Version>2.0</Version>\n"
                     "    </Meta>\n    <Key>\n        <Data Hash=\"" + hash + "\">\n            " + lines[0] +
                     "\n            " + lines[1] + "\n        </Data>\n    </Key>\n</KeyFile>\n";
  OPENSSL_cleanse(hex.data(), hex.size());
  for (auto& l : lines) OPENSSL_cleanse(l.data(), l.size());
  return text;
}

}  // namespace kv::tresor::kdbx
