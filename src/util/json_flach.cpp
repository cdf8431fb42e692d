/*
 * Reads plain strings and unsigned integers in place, moving the reader's position forward. A
 * refusal does not restore that position, so the caller has to start over.
 */
#include "util/json_flach.hpp"

#include <cstring>

#include "util/utf8.hpp"

namespace kv::json {

std::optional<std::string_view> FlachLeser::text() {
  if (!zeichen('"')) return std::nullopt;
  const void* zu = std::memchr(t_.data() + i_, '"', t_.size() - i_);
  if (!zu) return std::nullopt;
  const std::string_view s = t_.substr(i_, static_cast<std::size_t>(static_cast<const char*>(zu) - (t_.data() + i_)));
  i_ += s.size() + 1;
  // An escaped quote ends the search early; its backslash refuses the text.
  bool schlicht = true;
  unsigned char alle = 0;
  for (const char z : s) {
    const auto c = static_cast<unsigned char>(z);
    schlicht &= c != '\\' && c >= 0x20;
    alle |= c;
  }
  // The UTF-8 check runs only when some byte has its top bit set, as pure ASCII is always well
  // formed.
  if (!schlicht || ((alle & 0x80) && !utf8::gueltig(s))) return std::nullopt;
  return s;
}

std::optional<std::uint64_t> FlachLeser::zahl() {
  const std::size_t von = i_;
  std::uint64_t n = 0;
  while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
    const unsigned d = static_cast<unsigned>(t_[i_] - '0');
    // Checks before multiplying that n * 10 + d still fits in 64 bits.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d, ++i_;
  }
  if (i_ == von || (t_[von] == '0' && i_ - von > 1)) return std::nullopt;
  if (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E')) return std::nullopt;
  return n;
}

}  // namespace kv::json
