/*
 * Decodes, checks, repairs, shortens and lower-cases UTF-8 text. lesen judges one sequence and
 * says how many bytes it takes; the scan, the repair and the shortening step forward by that
 * length, so they agree on where a broken sequence ends. klein repairs non-ASCII input before ICU
 * sees it.
 */
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kv::utf8 {

Zeichen lesen(std::string_view t, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t n = 0;
  char32_t wert = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, wert = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    // E0 needs a second byte from A0 on, else the form is overlong; ED stops at 9F, else the
    // result is a surrogate.
    n = 3, wert = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, wert = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= t.size()) return {0xFFFD, k, false};
    const unsigned char f = b(i + k);
    // k bytes were good so far and the bad one is not consumed: E2 82 2F gives length 2, and 2F is
    // read next on its own.
    if (f < (k == 1 ? lo : 0x80) || f > (k == 1 ? hi : 0xBF)) return {0xFFFD, k, false};
    wert = (wert << 6) | (f & 0x3F);
  }
  return {wert, n, true};
}

namespace {

// The end of the well-formed run that starts at byte i; ASCII is passed
// eight bytes at a time.
std::size_t gueltig_bis(std::string_view t, std::size_t i) {
  while (i < t.size()) {
    std::uint64_t acht = 0;
    if (i + sizeof acht <= t.size()) {
      std::memcpy(&acht, t.data() + i, sizeof acht);
      // A byte of 0x80 or more has its top bit set, so one mask tests all eight.
      if ((acht & 0x8080808080808080ull) == 0) {
        i += sizeof acht;
        continue;
      }
    }
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto z = lesen(t, i);
    if (!z.gueltig) break;
    i += z.laenge;
  }
  return i;
}

}  // namespace

bool gueltig(std::string_view t) { return gueltig_bis(t, 0) == t.size(); }

std::string ersetzen(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0;;) {
    const std::size_t bis = gueltig_bis(t, i);
    out.append(t.substr(i, bis - i));
    if (bis == t.size()) break;
    out.append(ERSATZ);
    // laenge is at least 1, so the loop moves on even over a stray byte.
    i = bis + lesen(t, bis).laenge;
  }
  return out;
}

std::string_view kuerzen(std::string_view t, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t zeichen = 0; i < t.size() && zeichen < n; ++zeichen) i += lesen(t, i).laenge;
  return t.substr(0, i);
}

std::size_t zeichen_zaehlen(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that do not continue a sequence: C3 BC is one character.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string klein(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::string sauber = ersetzen(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(sauber.data(), static_cast<int32_t>(sauber.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace kv::utf8
