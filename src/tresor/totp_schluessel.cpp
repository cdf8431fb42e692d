#include "tresor/totp_schluessel.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

ApiFehler ungueltig() {
  return ApiFehler::other(
      "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.",
      "Invalid 2FA key. Expected the text key (Base32) or the otpauth:// address from the QR code.");
}

// ASCII only and independent of the locale: the bytes of an umlaut pass unchanged and then fail
// the range checks in base32.
char gross(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Base32 (RFC 4648) without regard to case; blanks and padding are skipped.
std::optional<kdbx::SecureBytes> base32(std::string_view text) {
  kdbx::SecureBytes out;
  // Only the lowest `bits` bits still count. Older ones are shifted out at the top, which is well
  // defined for an unsigned type.
  std::uint32_t puffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == ' ' || c == '=' || c == '-') continue;
    c = gross(c);
    int wert;
    if (c >= 'A' && c <= 'Z')
      wert = c - 'A';
    else if (c >= '2' && c <= '7')
      wert = c - '2' + 26;
    else
      return std::nullopt;
    puffer = (puffer << 5) | static_cast<std::uint32_t>(wert);
    bits += 5;
    // At most 7 bits wait from before, so one character completes at most one byte. "JB" gives 9
    // and 1, the bits 01001 00001: the first eight are 0x48, 'H', and two stay waiting.
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(puffer >> (bits - 8)));
      bits -= 8;
    }
  }
  // Leftover bits that fill no byte are dropped, so a single letter or nothing but padding ends
  // here as invalid.
  if (out.empty()) return std::nullopt;
  return out;
}

std::string prozent_dekodieren(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int wert = 0;
    // Both hex digits must be there and be consumed: in "%4g" the parse stops after the 4, so the
    // '%' is kept as plain text.
    if (s[i] == '%' && i + 2 < s.size() &&
        std::from_chars(s.data() + i + 1, s.data() + i + 3, wert, 16).ptr == s.data() + i + 3) {
      out.push_back(static_cast<char>(wert));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

std::expected<TotpSchluessel, ApiFehler> adresse_lesen(std::string_view rest) {
  // The label between the host and the '?' is never read. Without '/' or '?' the whole rest is the
  // host.
  const auto ende = rest.find_first_of("/?");
  std::string host(rest.substr(0, ende));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host != "totp")
    return std::unexpected(
        ApiFehler::other("Nur zeitbasierte Codes (TOTP) werden unterstützt.", "Only time-based codes (TOTP) are supported."));
  TotpSchluessel k;
  const auto frage = rest.find('?');
  std::string_view abfrage = frage == std::string_view::npos ? std::string_view() : rest.substr(frage + 1);
  bool secret_da = false;
  // Cuts off one name=value pair per round. Parts without '=' and unknown names are skipped, and
  // of a repeated name the last one counts.
  while (!abfrage.empty()) {
    const auto und = abfrage.find('&');
    std::string_view teil = abfrage.substr(0, und);
    abfrage = und == std::string_view::npos ? std::string_view() : abfrage.substr(und + 1);
    const auto gleich = teil.find('=');
    if (gleich == std::string_view::npos) continue;
    std::string name(teil.substr(0, gleich));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string wert = prozent_dekodieren(teil.substr(gleich + 1));
    if (name == "secret") {
      auto s = base32(wert);
      if (!s) return std::unexpected(ungueltig());
      k.secret = std::move(*s);
      secret_da = true;
    } else if (name == "digits" || name == "period") {
      int n = 0;
      // The whole value must be a number, so "8x" is refused. An empty or overflowing value leaves
      // n at 0 and fails the second test.
      if (std::from_chars(wert.data(), wert.data() + wert.size(), n).ptr != wert.data() + wert.size() || n <= 0)
        return std::unexpected(ungueltig());
      (name == "digits" ? k.digits : k.period) = n;
    } else if (name == "algorithm") {
      k.algorithm = wert;
      for (char& c : k.algorithm) c = gross(c);
    }
  }
  if (!secret_da) return std::unexpected(ungueltig());
  return k;
}

}  // namespace

std::expected<TotpSchluessel, ApiFehler> totp_schluessel_lesen(std::string_view roh) {
  const std::string_view text = leerraum::unicode_trimmen(roh);
  constexpr std::string_view kPraefix = "otpauth://";
  // The length check keeps text[i] in range for input shorter than the prefix.
  if (text.size() >= kPraefix.size()) {
    bool adresse = true;
    for (std::size_t i = 0; i < kPraefix.size(); ++i)
      adresse = adresse && std::tolower(static_cast<unsigned char>(text[i])) == kPraefix[i];
    if (adresse) return adresse_lesen(text.substr(kPraefix.size()));
  }
  auto s = base32(text);
  if (!s) return std::unexpected(ungueltig());
  return TotpSchluessel{std::move(*s)};
}

}  // namespace kv::tresor
