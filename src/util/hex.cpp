/*
 * Converts between bytes and hexadecimal digits, splitting each byte into its high and low four
 * bits. Percent escapes are written in upper case, while reading takes either case through
 * ziffer_wert.
 */
#include "util/hex.hpp"

namespace kv::hex {

namespace {
constexpr char KLEIN[] = "0123456789abcdef";
constexpr char GROSS[] = "0123456789ABCDEF";
}  // namespace

std::string kodieren(std::span<const std::uint8_t> bytes, Fall fall) {
  const char* z = fall == Fall::klein ? KLEIN : GROSS;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(z[b >> 4]);
    out.push_back(z[b & 15]);
  }
  return out;
}

std::string kodieren(std::string_view bytes, Fall fall) {
  return kodieren(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), fall);
}

void prozent_anhaengen(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(GROSS[b >> 4]);
  out.push_back(GROSS[b & 15]);
}

int ziffer_wert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string prozent_dekodieren(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, the letter A; the result
    // is not read again, so "%2541" becomes "%41".
    if (s[i] == '%' && i + 2 < s.size() && ziffer_wert(s[i + 1]) >= 0 && ziffer_wert(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(ziffer_wert(s[i + 1]) * 16 + ziffer_wert(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace kv::hex
