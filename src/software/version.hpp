#pragma once
// Version texts compared number by number, and the display-name patterns of
// the uninstall list.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::software {

// Trimmed, leading "v"/"V" dropped, cut at the first white space or "(",
// split at ".", "-" and "_"; each piece's leading digits as a number (0 when
// none or too large). At least one number.
std::vector<std::uint64_t> version_zerlegen(std::string_view text);

// Below, equal to or above zero as a is less than, equal to or greater than b;
// missing places count as 0.
int versionen_vergleichen(std::string_view a, std::string_view b);

// "*" matches any run of characters (none included), anchored at both ends;
// characters are Unicode scalar values.
bool platzhalter_passt(std::u32string_view muster, std::u32string_view name);

}  // namespace kv::software
