/*
 * Reads unsigned decimal text up to a limit given by the caller.
 */
#include "util/dezimal.hpp"

namespace kv::dezimal {

std::optional<std::uint64_t> lesen(std::string_view text, std::uint64_t hoechstens) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t wert = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto ziffer = static_cast<std::uint64_t>(c - '0');
    // Tests the limit before multiplying, so nothing overflows: with 65535 and wert 6553, a 5
    // passes and a 6 is refused.
    if (ziffer > hoechstens || wert > (hoechstens - ziffer) / 10) return std::nullopt;
    wert = wert * 10 + ziffer;
  }
  return wert;
}

std::optional<std::uint16_t> port_lesen(std::string_view text) {
  auto wert = lesen(text, 65535);
  if (!wert || *wert == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*wert);
}

}  // namespace kv::dezimal
