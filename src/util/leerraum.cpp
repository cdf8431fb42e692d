#include "util/leerraum.hpp"

#include "util/utf8.hpp"

namespace kv::leerraum {

bool ascii(char c) { return ASCII.find(c) != std::string_view::npos; }

bool unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view ascii_trimmen(std::string_view s) {
  auto a = s.find_first_not_of(ASCII);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ASCII) - a + 1);
}

namespace {

bool ascii_leer(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

std::string_view unicode_trimmen(std::string_view s) {
  // An ASCII byte is a character of its own, whatever precedes it: trailing
  // ASCII blanks come off from the back, and an ASCII non-blank there ends
  // the text without reading what lies before it.
  std::size_t hinten = s.size();
  while (hinten > 0 && ascii_leer(static_cast<unsigned char>(s[hinten - 1]))) --hinten;
  if (hinten > 0 && static_cast<unsigned char>(s[hinten - 1]) < 0x80) {
    std::size_t i = 0;
    while (i < hinten) {
      const auto z = utf8::lesen(s, i);
      if (!(z.gueltig && unicode(z.wert))) break;
      i += z.laenge;
    }
    return s.substr(i, hinten - i);
  }
  std::size_t anfang = s.size(), ende = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto z = utf8::lesen(s, i);
    if (!(z.gueltig && unicode(z.wert))) {
      if (anfang == s.size()) anfang = i;
      ende = i + z.laenge;
    }
    i += z.laenge;
  }
  return anfang == s.size() ? std::string_view() : s.substr(anfang, ende - anfang);
}

}  // namespace kv::leerraum
