/*
 * Picks the total or the byte range out of a Content-Range value; both readers reject unprintable
 * text first and share one strict number parser.
 */
#include "downloads/inhaltsbereich.hpp"

#include <charconv>

namespace kv::downloads {

namespace {

bool sichtbar(std::string_view s) {
  // Bytes above 0x7F fail either way: negative where char is signed, beyond 0x7E where it is not.
  for (char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::optional<std::uint64_t> zahl(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (fehler != std::errc() || ende != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::uint64_t> content_range_gesamt(std::string_view wert) {
  if (!sichtbar(wert)) return std::nullopt;
  auto strich = wert.rfind('/');
  if (strich == std::string_view::npos) return std::nullopt;
  return zahl(wert.substr(strich + 1));
}

std::optional<ByteBereich> content_range_bereich(std::string_view wert) {
  if (!sichtbar(wert) || !wert.starts_with("bytes ")) return std::nullopt;
  wert.remove_prefix(6);
  auto strich = wert.find('/');
  auto minus = wert.find('-');
  // Without a "-" before the slash there is no range, and the length below would wrap. "34-66/100"
  // has them at 2 and 5, so two characters from 3 on give 66.
  if (strich == std::string_view::npos || minus == std::string_view::npos || minus > strich) return std::nullopt;
  auto a = zahl(wert.substr(0, minus));
  auto b = zahl(wert.substr(minus + 1, strich - minus - 1));
  if (!a || !b || *b < *a) return std::nullopt;
  return ByteBereich{*a, *b};
}

}  // namespace kv::downloads
