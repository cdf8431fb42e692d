/*
 * Turns bytes into Base64 text and back, in the standard and the URL-safe form. Three bytes pass
 * through one 24-bit number and come out as four 6-bit digits, or the reverse. The URL-safe
 * functions only strip or restore padding and swap two characters around kodieren and
 * streng_lesen, so the strict checks hold for both forms. Refused text gives nullopt; empty input
 * gives empty output.
 */
#include "util/base64.hpp"

#include <array>

namespace kv::base64 {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int zeichen_wert(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string kodieren(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(ALPHABET[(n >> s) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The one or two bytes left over sit at the top of the 24 bits with zeros below. The single
    // byte 0x4D gives n = 0x4D0000, hence the digits 19 and 16 and two pads: "TQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> streng_lesen(std::string_view t) {
  if (t.size() % 4) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(t.size() / 4 * 3);
  for (std::size_t i = 0; i < t.size(); i += 4) {
    const bool letzte = i + 4 == t.size();
    int polster = 0;
    // Padding counts only in the last group; an "=" anywhere else reaches zeichen_wert, which
    // gives -1, and the text is refused.
    if (letzte) polster = t[i + 3] == '=' ? (t[i + 2] == '=' ? 2 : 1) : 0;
    std::array<int, 4> w{};
    for (std::size_t k = 0; k < static_cast<std::size_t>(4 - polster); ++k)
      if ((w[k] = zeichen_wert(t[i + k])) < 0) return std::nullopt;
    const std::uint32_t n = (static_cast<std::uint32_t>(w[0]) << 18) | (static_cast<std::uint32_t>(w[1]) << 12) |
                            (static_cast<std::uint32_t>(w[2]) << 6) | static_cast<std::uint32_t>(w[3]);
    // Bits that reach no output byte must be zero, or several texts would stand for the same
    // bytes: "TR==" gives n = 0x4D1000 and is refused.
    if ((polster == 2 && (n & 0xFFFF)) || (polster == 1 && (n & 0xFF))) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (polster < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (polster < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::string url_kodieren(std::span<const std::uint8_t> bytes) {
  std::string out = kodieren(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::optional<std::vector<std::uint8_t>> url_lesen(std::string_view text) {
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  // Lengths with remainder 0, 2 and 3 get no, two and one "=".
  standard.append((4 - standard.size() % 4) % 4, '=');
  return streng_lesen(standard);
}

}  // namespace kv::base64
