#pragma once
// Base64 and hexadecimal text forms used by the XML body and key files.
#include <optional>
#include <string>
#include <string_view>

#include "tresor/kdbx/bytes.hpp"

namespace kv::tresor::kdbx {

std::string base64_encode(ByteView data);
// Appends the Base64 form of data (a piece of a longer text: whole groups of
// three bytes, except for the last piece).
void base64_append(std::string& out, ByteView data);
// Decodes standard Base64, ignoring white space; nothing on a malformed text.
std::optional<SecureBytes> base64_decode(std::string_view text);

std::string hex_encode_upper(ByteView data);
// Decodes an even number of hex digits (either case); nothing otherwise.
std::optional<SecureBytes> hex_decode(std::string_view text);

}  // namespace kv::tresor::kdbx
