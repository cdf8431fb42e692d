/*
 * Takes a time-based key from text to code and back. totp_schluessel_lesen tells bare Base32 from
 * an otpauth address; both ways end in base32_schluessel_lesen, so the same length and bit rules
 * hold, and parameter_lesen sets the limits for the rest of an address. totp_code_berechnen runs
 * an HMAC over the number of the time step. In the other direction otp_uri_normalisieren reuses
 * the query written by totp_uri_bauen, and anmeldeschluessel_abweisen joins reading, label and
 * writing for one import row. The hash objects fetched at start-up serve all calls.
 */
#include "totp/totp_schluessel.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <openssl/evp.h>

#include "basis/sprache.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::totp {
namespace {

constexpr std::string_view BASE32_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

ApiFehler ungueltig() {
  return ApiFehler::other(
      "Ungültiger 2FA-Schlüssel. Erwartet wird der Text-Schlüssel (Base32) oder die otpauth://-Adresse aus dem QR-Code.",
      "Invalid 2FA key. Expected the text key (Base32) or the otpauth:// address from the QR code.");
}

ApiFehler nur_totp() {
  return ApiFehler::other("Nur zeitbasierte Codes (TOTP) werden unterstützt.",
                          "Only time-based codes (TOTP) are supported.");
}


// The three hashes, fetched once while the program starts: a fetch on a task
// thread would leave error-queue state behind in that thread.
struct Hashes {
  EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
};
// Built during static initialisation, so a static initialiser in another source file must not
// compute a code: the order between files is not fixed, and the pointers may still be null.
const Hashes HASHES;

const EVP_MD* hash_von(Verfahren v) {
  switch (v) {
    case Verfahren::sha256: return HASHES.sha256;
    case Verfahren::sha512: return HASHES.sha512;
    case Verfahren::sha1: break;
  }
  return HASHES.sha1;
}

// HMAC (RFC 2104) over the fetched hash; a key longer than the block is hashed first.
unsigned int hmac(const EVP_MD* md, std::span<const std::uint8_t> schluessel, std::span<const unsigned char> nachricht,
                  unsigned char* aus) {
  // 64 bytes for SHA1 and SHA256, 128 for SHA512. The arrays k and pad just hold the largest, so a
  // hash with a bigger block needs bigger arrays.
  const auto block = static_cast<std::size_t>(EVP_MD_get_block_size(md));
  std::array<unsigned char, 128> k{}, innen{};
  unsigned int laenge = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // k starts as zeros, so what the key or its digest leaves free is already HMAC's zero padding.
  // With SHA1 a key of 100 bytes becomes its 20-byte digest and 44 zeros.
  if (schluessel.size() > block)
    EVP_Digest(schluessel.data(), schluessel.size(), k.data(), &laenge, md, nullptr);
  else
    std::copy(schluessel.begin(), schluessel.end(), k.begin());
  std::array<unsigned char, 128> pad{};
  for (std::size_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x36;
  EVP_DigestInit_ex2(ctx.get(), md, nullptr);
  EVP_DigestUpdate(ctx.get(), pad.data(), block);
  EVP_DigestUpdate(ctx.get(), nachricht.data(), nachricht.size());
  EVP_DigestFinal_ex(ctx.get(), innen.data(), &laenge);
  for (std::size_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x5c;
  EVP_DigestInit_ex2(ctx.get(), md, nullptr);
  EVP_DigestUpdate(ctx.get(), pad.data(), block);
  EVP_DigestUpdate(ctx.get(), innen.data(), laenge);
  EVP_DigestFinal_ex(ctx.get(), aus, &laenge);
  OPENSSL_cleanse(k.data(), k.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(innen.data(), innen.size());
  return laenge;
}

std::string_view trimmen(std::string_view s) { return leerraum::unicode_trimmen(s); }

// Reads the query of an otpauth address after the key's rules.
std::expected<TotpSchluessel, ApiFehler> parameter_lesen(std::string_view abfrage) {
  TotpSchluessel k;
  bool secret_da = false;
  std::optional<ApiFehler> fehler;
  // The callback cannot end the walk, so after a first error the remaining pairs are skipped and
  // that error is returned. Names other than the four here, such as issuer, are passed over.
  url::formular_paare(abfrage, [&](std::string_view name_roh, std::string_view wert) {
    if (fehler) return;
    const auto name = [&](std::string_view soll) { return ascii::gleich_ohne_fall(name_roh, soll); };
    if (name("secret")) {
      // A repeated secret replaces the earlier one, yet each must be valid: secret=J1 before a
      // good one is refused.
      auto s = base32_schluessel_lesen(wert);
      if (!s) {
        fehler = s.error();
        return;
      }
      k.secret = std::move(*s);
      secret_da = true;
    } else if (name("algorithm")) {
      if (ascii::gleich_ohne_fall(wert, "SHA1"))
        k.verfahren = Verfahren::sha1;
      else if (ascii::gleich_ohne_fall(wert, "SHA256"))
        k.verfahren = Verfahren::sha256;
      else if (ascii::gleich_ohne_fall(wert, "SHA512"))
        k.verfahren = Verfahren::sha512;
      else
        fehler = ungueltig();
    } else if (name("digits")) {
      auto n = dezimal_lesen(wert, 0xFFFFFFFFu);
      if (!n || *n < 6 || *n > 8)
        fehler = ungueltig();
      else
        k.stellen = static_cast<std::uint32_t>(*n);
    } else if (name("period")) {
      auto n = dezimal_lesen(wert, UINT64_MAX);
      if (!n || *n < 10 || *n > 300)
        fehler = ungueltig();
      else
        k.periode = *n;
    }
  });
  if (fehler) return std::unexpected(std::move(*fehler));
  if (!secret_da) return std::unexpected(ungueltig());
  return k;
}

// The query of an address "otpauth://totp…" without blanks or control
// characters, whose authority is just "totp": the URL parser would take it
// apart the same way (its percent-encoding of the query decodes to the same
// pairs), so the query is read in place and the secret not copied. Nothing
// for any other form, which goes through the parser.
std::optional<std::string_view> totp_abfrage(std::string_view text) {
  if (text.size() < 14 || !ascii::gleich_ohne_fall(text.substr(10, 4), "totp")) return std::nullopt;
  if (text.size() > 14 && std::string_view("/?#").find(text[14]) == std::string_view::npos) return std::nullopt;
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) return std::nullopt;
  text = text.substr(0, text.find('#'));
  const auto frage = text.find('?');
  // An empty view, unlike nullopt, means the form was recognised but has no query; parameter_lesen
  // then refuses it for want of a secret.
  return frage == std::string_view::npos ? std::string_view() : text.substr(frage + 1);
}

// The escaped path of an otpauth address decoded: "%XY" a byte, "+" a blank,
// anything else as it stands; broken UTF-8 replaced.
std::string label_dekodieren(std::string_view pfad) { return utf8::ersetzen(url::formular_text(pfad)); }

}  // namespace

std::optional<std::uint64_t> dezimal_lesen(std::string_view s, std::uint64_t max) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto ziffer = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so n * 10 + ziffer neither passes max nor wraps. With max
    // 4294967295 and the text 4294967302, n is 429496730 at the last digit, above (4294967295 - 2)
    // / 10 = 429496729: refused. max must be at least 9, or max - ziffer could wrap.
    if (n > (max - ziffer) / 10) return std::nullopt;
    n = n * 10 + ziffer;
  }
  return n;
}

std::string standard_name() { return text_nach_sprache("2FA-Code", "2FA code"); }

std::string_view verfahren_name(Verfahren v) {
  switch (v) {
    case Verfahren::sha256: return "SHA256";
    case Verfahren::sha512: return "SHA512";
    case Verfahren::sha1: break;
  }
  return "SHA1";
}

std::expected<SecureBytes, ApiFehler> base32_schluessel_lesen(std::string_view text) {
  std::string sauber(text.size(), '\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {  // ASCII: no decoding needed
      if (!((b >= 0x09 && b <= 0x0D) || b == 0x20 || b == '=' || b == '-')) sauber[n++] = ascii::gross(text[i]);
      ++i;
      continue;
    }
    // Unicode blanks such as U+00A0 are dropped whole; any other sequence, broken UTF-8 included,
    // is kept so that the alphabet check below refuses it.
    const auto z = utf8::lesen(text, i);
    if (!(z.gueltig && leerraum::unicode(z.wert)) && text[i] != '=' && text[i] != '-')
      for (std::size_t j = 0; j < z.laenge; ++j) sauber[n++] = ascii::gross(text[i + j]);
    i += z.laenge;
  }
  sauber.resize(n);
  std::optional<SecureBytes> ergebnis;  // the error text is built only when needed
  const auto rest = sauber.size() % 8;
  // Eight characters make 5 bytes. A remainder of 1, 3 or 6 gives 5, 15 or 30 bits, where the last
  // character completes no further byte, so no encoder ends that way.
  if (rest != 1 && rest != 3 && rest != 6) {
    SecureBytes out(sauber.size() * 5 / 8);
    std::size_t m = 0;
    std::uint32_t puffer = 0;
    int bits = 0;
    bool gut = true;
    for (char c : sauber) {
      const std::size_t pos = c >= 'A' && c <= 'Z' ? static_cast<std::size_t>(c - 'A')
                              : c >= '2' && c <= '7' ? static_cast<std::size_t>(c - '2' + 26)
                                                     : std::string_view::npos;
      if (pos == std::string_view::npos) {
        gut = false;
        break;
      }
      // At most 7 bits wait and 5 are added, so 13 bits hold all that is still to be written. For
      // "JB" the values 9 and 1 give 0100100001: the upper eight go out as 0x48, and 01 stays.
      puffer = ((puffer << 5) | static_cast<std::uint32_t>(pos)) & 0x1FFF;
      bits += 5;
      if (bits >= 8) {
        bits -= 8;
        out[m++] = static_cast<std::uint8_t>(puffer >> bits);
      }
    }
    out.resize(m);
    // Left-over bits must be zero, or texts differing only there would read as the same key: a
    // final group "AB" leaves 01 and is refused, "AA" passes.
    if (gut && (puffer & ((1u << bits) - 1)) != 0) gut = false;
    if (gut && out.size() >= 10 && out.size() <= 128) ergebnis = std::move(out);
    puffer = 0;
  }
  // Accepted and refused texts both pass here, so a failure above must not return early and skip
  // the wipe.
  OPENSSL_cleanse(sauber.data(), sauber.capacity());
  if (!ergebnis) return std::unexpected(ungueltig());
  return std::move(*ergebnis);
}

std::expected<TotpSchluessel, ApiFehler> totp_schluessel_lesen(std::string_view eingabe) {
  const std::string_view text = trimmen(eingabe);
  if (text.size() < 10 || !ascii::gleich_ohne_fall(text.substr(0, 10), "otpauth://")) {
    KV_TRY_ASSIGN(auto secret, base32_schluessel_lesen(text));
    return TotpSchluessel{std::move(secret)};
  }
  if (auto abfrage = totp_abfrage(text)) return parameter_lesen(*abfrage);
  auto u = url::parsen(text);
  if (!u) return std::unexpected(ungueltig());
  const std::string host = ascii::klein(u->host);
  const bool ist_totp = u->hat_autoritaet && host == "totp";
  // The host decides before the parameters, so a counter-based address gets the message about its
  // type even if its secret is bad.
  std::expected<TotpSchluessel, ApiFehler> k =
      ist_totp ? parameter_lesen(u->abfrage.value_or("")) : std::unexpected(nur_totp());
  if (u->abfrage) OPENSSL_cleanse(u->abfrage->data(), u->abfrage->capacity());
  return k;
}

TotpCode totp_code_berechnen(const TotpSchluessel& k, std::uint64_t zeit) {
  // Parsed keys have 10 to 300; a key filled in directly with 0 would divide by zero.
  const std::uint64_t periode = k.periode == 0 ? 30 : k.periode;
  const std::uint64_t zaehler = zeit / periode;
  std::array<unsigned char, 8> nachricht{};
  // The step number as 8 bytes, highest first: second 59 with period 30 gives 1, so seven zeros
  // and a 1.
  for (int i = 0; i < 8; ++i) nachricht[static_cast<std::size_t>(i)] = static_cast<unsigned char>(zaehler >> (56 - 8 * i));
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_laenge = 0;
  mac_laenge = hmac(hash_von(k.verfahren), k.secret, nachricht, mac.data());
  // The low four bits of the last byte pick where four bytes are taken: at most 15, so the last
  // one read is at 18, inside even SHA1's 20. The mask 0x7F then leaves a 31-bit number.
  const unsigned offset = mac[mac_laenge - 1] & 0x0F;
  const std::uint32_t wert = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                             (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                             (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  OPENSSL_cleanse(mac.data(), mac.size());
  std::uint32_t teiler = 1;
  for (std::uint32_t i = 0; i < k.stellen; ++i) teiler *= 10;
  std::string code = std::to_string(wert % teiler);
  // As a number the remainder has lost its leading zeros: 7081804 with 8 digits becomes 07081804.
  if (code.size() < k.stellen) code.insert(0, k.stellen - code.size(), '0');
  return {std::move(code), periode - zeit % periode};
}

SecretString base32_schreiben(tresor::kdbx::ByteView bytes) {
  std::string out;
  // Rounds up to whole characters, 10 bytes to 16. With all of it reserved the string does not
  // move while growing, which would leave key text in a freed buffer out of the wipe's reach.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t puffer = 0;
  int bits = 0;
  for (auto b : bytes) {
    puffer = ((puffer << 8) | b) & 0xFFFF;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(BASE32_ALPHABET[(puffer >> bits) & 31]);
    }
  }
  // Fills the last character with zero bits on the right, as base32_schluessel_lesen demands.
  if (bits > 0) out.push_back(BASE32_ALPHABET[(puffer << (5 - bits)) & 31]);
  SecretString s(out);
  OPENSSL_cleanse(out.data(), out.capacity());
  return s;
}

SecretString totp_uri_bauen(const TotpSchluessel& k, std::string_view label) {
  std::string sauber;
  for (char c : label)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') sauber.push_back(c);
  std::string kodiert;
  for (char c : leerraum::ascii_trimmen(sauber)) {
    if (c == ' ')
      kodiert += "%20";
    else
      kodiert.push_back(c);
  }
  const SecretString secret = base32_schreiben(k.secret);
  std::string uri;
  // 96 covers the fixed text and the longest possible numbers, 94 characters together, so here too
  // the key stays in one buffer.
  uri.reserve(96 + kodiert.size() + secret.size());
  uri += "otpauth://totp/Korvane:";
  uri += kodiert;
  uri += "?secret=";
  uri += secret.view();
  uri += "&digits=" + std::to_string(k.stellen) + "&period=" + std::to_string(k.periode) + "&algorithm=";
  uri += verfahren_name(k.verfahren);
  SecretString ergebnis(uri);
  OPENSSL_cleanse(uri.data(), uri.capacity());
  return ergebnis;
}

SecretString otp_uri_normalisieren(const TotpSchluessel& k, std::string_view issuer, std::string_view konto) {
  const SecretString kurz = totp_uri_bauen(k, "x");
  // The label "x" holds no "?", so the first one starts the query. abfrage points into kurz, which
  // has to outlive it.
  const std::string_view abfrage = kurz.view().substr(kurz.view().find('?') + 1);
  std::string issuer_kodiert, konto_kodiert;
  url::formular_kodieren(issuer_kodiert, trimmen(issuer));
  url::formular_kodieren(konto_kodiert, trimmen(konto));
  std::string issuer_parameter;
  // A blank is "+" in the path but "%20" in the parameter. In form encoding a real plus is %2B, so
  // this touches blanks only.
  for (char c : issuer_kodiert) {
    if (c == '+')
      issuer_parameter += "%20";
    else
      issuer_parameter.push_back(c);
  }
  std::string uri;
  uri.reserve(32 + issuer_kodiert.size() * 2 + konto_kodiert.size() + abfrage.size() + issuer_parameter.size());
  uri += "otpauth://totp/";
  uri += issuer_kodiert;
  if (!konto_kodiert.empty()) {
    uri += ':';
    uri += konto_kodiert;
  }
  uri += '?';
  uri += abfrage;
  uri += "&issuer=";
  uri += issuer_parameter;
  SecretString ergebnis(uri);
  OPENSSL_cleanse(uri.data(), uri.capacity());
  return ergebnis;
}

LabelPaar otp_label_lesen(std::string_view eingabe) {
  auto u = url::parsen(trimmen(eingabe));
  if (!u || u->schema != "otpauth") return {};
  std::string_view pfad = u->pfad;
  while (pfad.starts_with('/')) pfad.remove_prefix(1);
  // Decoded before the split, so an escaped colon %3A divides issuer and account like a plain one,
  // and the first colon counts.
  const std::string label = label_dekodieren(pfad);
  LabelPaar paar;
  if (const auto doppel = label.find(':'); doppel != std::string::npos) {
    paar.issuer = trimmen(std::string_view(label).substr(0, doppel));
    paar.konto = trimmen(std::string_view(label).substr(doppel + 1));
  } else {
    paar.konto = trimmen(label);
  }
  bool gesehen = false;
  url::formular_paare(u->abfrage.value_or(""), [&](std::string_view name, std::string_view wert) {
    if (gesehen || !ascii::gleich_ohne_fall(name, "issuer")) return;
    // Set before the value is looked at: the first issuer parameter settles the matter, and a
    // blank one leaves the label's issuer.
    gesehen = true;
    if (const auto w = trimmen(wert); !w.empty()) paar.issuer = w;
  });
  if (u->abfrage) OPENSSL_cleanse(u->abfrage->data(), u->abfrage->capacity());
  paar.issuer = utf8::kuerzen(paar.issuer, 100);
  paar.konto = utf8::kuerzen(paar.konto, 200);
  return paar;
}

std::expected<ImportEintrag, std::string> anmeldeschluessel_abweisen(std::string_view titel, std::string_view konto,
                                                                     std::string_view eingabe) {
  auto k = totp_schluessel_lesen(eingabe);
  if (!k) return std::unexpected(api_fehler_text(k.error()));
  const LabelPaar label = otp_label_lesen(eingabe);
  ImportEintrag e;
  e.titel = utf8::kuerzen(trimmen(titel).empty() ? std::string_view(label.issuer) : trimmen(titel), 100);
  e.konto = utf8::kuerzen(trimmen(konto).empty() ? std::string_view(label.konto) : trimmen(konto), 200);
  if (e.titel.empty()) e.titel = standard_name();
  // The input is searched besides the title, as a title given by the caller would otherwise hide
  // the address's issuer: "Bank" with issuer=Korvane%20Download is refused.
  if (ascii::gleich_ohne_fall(trimmen(e.titel), "Korvane Download") ||
      eingabe.find("Korvane%20Download") != std::string_view::npos ||
      eingabe.find("Korvane Download") != std::string_view::npos)
    return std::unexpected(text_nach_sprache("Schlüssel der Korvane-Anmeldung – gehört nicht in den Korvane-Tresor",
                                             "key for signing in to Korvane – does not belong in the Korvane vault"));
  e.uri = otp_uri_normalisieren(*k, e.titel, e.konto);
  return e;
}

}  // namespace kv::totp
