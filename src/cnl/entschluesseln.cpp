/*
 * Reads the two kinds of posted container. For a link list the key is searched in "jk", the Base64
 * text is cleaned and decoded, and the bytes are decrypted in place and turned into valid UTF-8. A
 * DLC container goes through the same white space removal but is merely checked for its characters
 * and length. Whatever does not fit ends in nullopt, without a reason.
 */
#include "cnl/entschluesseln.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::cnl {

namespace {

// The text without its white space (ASCII and Unicode); blanks become
// `blank` unless it is NUL.
std::string ohne_leerraum(std::string_view text, char blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto z = utf8::lesen(text, i);
    // Just U+0020 can become `blank`; tabs, line breaks and other white space are dropped in
    // either mode. Invalid bytes are copied as they are, which leaves their refusal to the check
    // that follows.
    if (z.gueltig && z.wert == U' ' && blank != '\0')
      out.push_back(blank);
    else if (!(z.gueltig && leerraum::unicode(z.wert)))
      out.append(text.substr(i, z.laenge));
    i += z.laenge;
  }
  return out;
}

// Overwrites `daten` with the plain text. The caller has to pass whole 16-byte blocks and a size
// that fits an int; `links_entschluesseln` checks both beforehand. On failure the content may be
// partly overwritten.
bool aes128_cbc_entschluesseln(std::vector<std::uint8_t>& daten, const std::array<std::uint8_t, 16>& schluessel) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Padding is switched off because the text is filled up with NULs. With it on, the final step
  // would reject a last block that lacks valid padding bytes.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, schluessel.data(), schluessel.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return false;
  unsigned char* p = daten.data();
  int n = 0, rest = 0;
  if (EVP_DecryptUpdate(ctx.get(), p, &n, p, static_cast<int>(daten.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), p + n, &rest) != 1)
    return false;
  // Without padding the output is as long as the input.
  return static_cast<std::size_t>(n + rest) == daten.size();
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> schluessel_finden(std::string_view jk) {
  for (std::size_t i = 0; i < jk.size();) {
    if (hex::ziffer_wert(jk[i]) < 0) {
      ++i;
      continue;
    }
    std::size_t ende = i;
    while (ende < jk.size() && hex::ziffer_wert(jk[ende]) >= 0) ++ende;
    // A run of another length is skipped as a whole. With 33 digits, moving on by a single
    // character would wrongly find 32 at the second one.
    if (ende - i == 32) {
      std::array<std::uint8_t, 16> schluessel{};
      // Two digits make one byte, the high one first: "a7" gives 10 * 16 + 7 = 167.
      for (std::size_t k = 0; k < 16; ++k)
        schluessel[k] = static_cast<std::uint8_t>(hex::ziffer_wert(jk[i + 2 * k]) * 16 + hex::ziffer_wert(jk[i + 2 * k + 1]));
      return schluessel;
    }
    i = ende;
  }
  return std::nullopt;
}

std::optional<std::string> links_entschluesseln(std::string_view jk, std::string_view crypted) {
  const auto schluessel = schluessel_finden(jk);
  if (!schluessel) return std::nullopt;
  auto bytes = base64::streng_lesen(ohne_leerraum(crypted, '+'));
  // The size is checked after decoding: 24 Base64 characters without "=" give 18 bytes, which is
  // no multiple of 16.
  if (!bytes || bytes->empty() || bytes->size() % 16 != 0 || bytes->size() > ENTSCHLUESSELT_MAX) return std::nullopt;
  if (!aes128_cbc_entschluesseln(*bytes, *schluessel)) return std::nullopt;
  std::string text = utf8::ersetzen(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::string> dlc_text(std::string_view crypted) {
  // Here blanks are dropped, not read as "+", so a plus sign has to arrive percent-encoded to
  // survive form decoding.
  std::string text = ohne_leerraum(crypted, '\0');
  const bool alphabet = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
  });
  // "=" is accepted at any position, since the text is not decoded here.
  if (text.size() < 16 || !alphabet) return std::nullopt;
  return text;
}

}  // namespace kv::cnl
