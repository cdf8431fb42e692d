#pragma once
// UID SEARCH TEXT on the selected folder. ASCII text goes out as a quoted
// string; other text (with CHARSET UTF-8) as a literal, since a quoted
// string may carry only 7-bit characters. The literal waits for the
// server's continuation unless LITERAL+ (any size) or LITERAL- (up to 4096
// bytes) lets it follow at once. A NO with [BADCHARSET] is tried once more
// without CHARSET.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"

namespace kv::mail {

class ImapSitzung;

// The announcement of an n-byte literal: "{n+}" when it need not wait for
// the server, else "{n}".
std::string imap_literal_kopf(std::size_t n, bool literal_plus, bool literal_minus);

// The matching UIDs, highest first, each once. Failures: "Suche
// fehlgeschlagen: " and the server's text or the transport's cause.
std::expected<std::vector<std::uint32_t>, ApiFehler> imap_uids_suchen(ImapSitzung& s, std::string_view text);

}  // namespace kv::mail
