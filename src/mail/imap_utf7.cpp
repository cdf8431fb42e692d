/*
 * Decodes mailbox names: plain characters are copied, and a run between "&" and "-" goes through
 * lauf_lesen, which gathers 6 bits per character into UTF-16 units and writes them as UTF-8. One
 * bad byte or run refuses the whole name, and imap_name_lesbar then falls back to the raw one.
 */
#include "mail/imap_utf7.hpp"

#include <cstdint>

namespace kv::mail {

namespace {

int wert_von(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

void utf8_anhaengen(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One Base64 run (between "&" and "-") as UTF-8.
bool lauf_lesen(std::string_view lauf, std::string& out) {
  std::uint32_t bits = 0;
  int anzahl = 0;
  char16_t hoch = 0;  // a high surrogate waiting for its pair
  for (char c : lauf) {
    const int w = wert_von(c);
    if (w < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(w);
    anzahl += 6;
    if (anzahl < 16) continue;
    anzahl -= 16;
    // For "APY" the values 0, 15 and 24 make 18 bits: the upper 16 are 0x00F6 ("ö"), and two zero
    // bits stay behind.
    const auto einheit = static_cast<char16_t>((bits >> anzahl) & 0xFFFF);
    // Drops the bits just used; at most 5 remain, so bits never holds more than 21.
    bits &= (1u << anzahl) - 1;
    if (hoch) {
      if (einheit < 0xDC00 || einheit > 0xDFFF) return false;
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      utf8_anhaengen(out, 0x10000 + ((static_cast<char32_t>(hoch) - 0xD800) << 10) + (einheit - 0xDC00));
      hoch = 0;
    } else if (einheit >= 0xD800 && einheit <= 0xDBFF) {
      hoch = einheit;
    } else if (einheit >= 0xDC00 && einheit <= 0xDFFF) {
      return false;
    } else {
      utf8_anhaengen(out, einheit);
    }
  }
  // What is left may only be zero padding shorter than one character: "A" alone leaves 6 bits and
  // is refused.
  return !hoch && anzahl < 6 && bits == 0;
}

}  // namespace

std::optional<std::string> imap_utf7_lesen(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Bytes from 0x80 up fail here either way: a signed char is below 0x20, an unsigned one above
    // 0x7E.
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      continue;
    }
    const auto ende = name.find('-', i + 1);
    if (ende == std::string_view::npos) return std::nullopt;
    if (ende == i + 1) {
      out.push_back('&');
    } else if (!lauf_lesen(name.substr(i + 1, ende - i - 1), out)) {
      return std::nullopt;
    }
    // Stops on the "-"; the loop's ++i steps past it.
    i = ende;
  }
  return out;
}

std::string imap_name_lesbar(std::string_view name) {
  auto lesbar = imap_utf7_lesen(name);
  return lesbar ? std::move(*lesbar) : std::string(name);
}

}  // namespace kv::mail
