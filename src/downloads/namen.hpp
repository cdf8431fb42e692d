#pragma once
// Local names for server entries: the last path segment, a name made safe as
// a Windows file name, and the numbered alternative for a taken name.
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::downloads {

// The text after the last slash once trailing slashes are removed.
std::string letzter_pfadteil(std::string_view pfad);

// Reserved characters and control characters become "_", trailing dots and
// blanks go, an empty result is "_", and device names (CON, LPT1, ...) before
// the first dot get a leading "_".
std::string dateiname_bereinigen(std::string_view name);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool gueltiges_utf8(std::string_view s);

// "<stem> (n)<.ext>" beside the given path.
std::filesystem::path nummerierter_pfad(const std::filesystem::path& pfad, unsigned n);

}  // namespace kv::downloads
