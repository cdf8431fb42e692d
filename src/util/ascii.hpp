#pragma once
// Case of the ASCII letters A-Z and a-z, independent of the locale: every
// other byte (digits, punctuation, bytes of UTF-8 sequences) stays as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::ascii {

constexpr char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char gross(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string klein(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = klein(c);
  return out;
}

inline std::string gross(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = gross(c);
  return out;
}

// Equal texts, ASCII letters compared without case.
constexpr bool gleich_ohne_fall(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (klein(a[i]) != klein(b[i])) return false;
  return true;
}

// The text starts with `praefix`, ASCII letters compared without case.
constexpr bool beginnt_ohne_fall(std::string_view text, std::string_view praefix) {
  return text.size() >= praefix.size() && gleich_ohne_fall(text.substr(0, praefix.size()), praefix);
}

}  // namespace kv::ascii
