#pragma once
// Mailbox names in IMAP's modified UTF-7 (RFC 3501 5.1.3): "&" starts a run
// of UTF-16 in Base64 with "," for "/", "-" ends it, "&-" is "&" itself.
#include <optional>
#include <string>
#include <string_view>

namespace kv::mail {

// The name as UTF-8, or nothing when it is not well-formed modified UTF-7
// (a run without its "-", stray bits, a lone surrogate, a byte outside
// printable ASCII).
std::optional<std::string> imap_utf7_lesen(std::string_view name);

// The decoded name, or the name as sent when it does not decode.
std::string imap_name_lesbar(std::string_view name);

}  // namespace kv::mail
