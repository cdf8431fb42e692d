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

std::string_view unicode_trimmen(std::string_view s) {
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
