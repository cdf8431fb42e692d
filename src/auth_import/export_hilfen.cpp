/*
 * Helps format readers turn loosely typed export JSON into key entries and gather the outcome in
 * an ImportErgebnis. A reader picks members with glied, text and zahl, which answer an absent or
 * wrongly typed member with an empty value instead of an error, so refusals come later from
 * typ_pruefen or the key rules. What schluessel_bauen returns goes to aufnehmen, which stores it
 * or notes why it was skipped. The returned text views point into the parsed tree, so they must be
 * used up before that tree is changed or wiped.
 */
#include "auth_import/export_hilfen.hpp"

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/wischen.hpp"

namespace kv::auth_import::detail {

ApiFehler beschaedigt(std::string_view format) {
  const std::string f(format);
  return ApiFehler::other("Die Datei sieht nach einem " + f + "-Export aus, ist aber unvollständig oder beschädigt.",
                          "The file looks like a " + f + " export but is incomplete or damaged.");
}

ApiFehler passwort_falsch() {
  return ApiFehler::other("Passwort des Exports falsch.", "Wrong password for the export.");
}

std::string_view trim(std::string_view s) { return leerraum::unicode_trimmen(s); }
bool leer(std::string_view s) { return trim(s).empty(); }

// Once the list is full, further skips only raise a counter, so a huge broken export cannot grow
// the result. The true number of skips is the list size plus that counter.
void ueberspringen(ImportErgebnis& e, std::string_view label, std::string_view grund) {
  if (e.uebersprungen.size() >= MAX_UEBERSPRUNGEN) {
    ++e.weitere_uebersprungen;
    return;
  }
  const auto l = trim(label);
  e.uebersprungen.push_back(std::string(l.empty() ? "?" : l) + ": " + std::string(grund));
}

// The error case comes first, so a bad entry is still noted after the key limit is reached. A good
// key beyond the limit is dropped and only sets the flag; it gets no skip text.
void aufnehmen(ImportErgebnis& e, std::expected<totp::ImportEintrag, std::string> r, std::string_view label) {
  if (!r)
    ueberspringen(e, label, r.error());
  else if (e.eintraege.size() >= MAX_IMPORT_SCHLUESSEL)
    e.zu_viele_schluessel = true;
  else
    e.eintraege.push_back(std::move(*r));
}

std::expected<totp::ImportEintrag, std::string> schluessel_bauen(const Teile& t) {
  std::string adresse;
  // Reserves the worst case up front: percent-encoding can turn one byte into three, and the fixed
  // parts with two 20-digit numbers need 23 + 28 + 28 + 11 = 90 characters. Growing the string
  // instead would leave copies of the secret in released memory that the wipe below cannot reach.
  adresse.reserve(96 + t.secret.size() * 3 + t.verfahren.size() * 3);
  adresse += "otpauth://totp/?secret=";
  url::formular_kodieren(adresse, trim(t.secret));
  if (t.stellen) adresse += "&digits=" + std::to_string(*t.stellen);
  if (t.periode) adresse += "&period=" + std::to_string(*t.periode);
  if (!leer(t.verfahren)) {
    adresse += "&algorithm=";
    adresse += trim(t.verfahren);
  }
  auto r = totp::anmeldeschluessel_abweisen(t.titel, t.konto, adresse);
  // Wipes the capacity rather than the size, and only after the key rules have read the address.
  OPENSSL_cleanse(adresse.data(), adresse.capacity());
  return r;
}

// The comparison uses the lowercased copy, while the message keeps the spelling of the file:
// "HOTP" is refused as "type HOTP is not supported".
std::optional<std::string> typ_pruefen(std::string_view typ) {
  const std::string klein = ascii::klein(typ);
  if (klein.empty() || klein == "totp") return std::nullopt;
  const std::string t(typ);
  return text_nach_sprache("Typ " + t + " wird nicht unterstützt (nur zeitbasierte Codes)",
                           "type " + t + " is not supported (time-based codes only)");
}

const Json& glied(const Json& objekt, std::string_view name) {
  // A static null lets the function return a reference in every case, so lookups can be chained
  // through missing levels without a check in between.
  static const Json nichts;
  if (!objekt.is_object()) return nichts;
  const auto it = objekt.find(name);
  return it == objekt.end() ? nichts : *it;
}

std::string_view text(const Json& objekt, std::string_view name) {
  const Json& w = glied(objekt, name);
  return w.is_string() ? std::string_view(w.get_ref<const std::string&>()) : std::string_view();
}

std::optional<std::uint64_t> zahl(const Json& objekt, std::string_view name) {
  const Json& w = glied(objekt, name);
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values, and
  // one above INT64_MAX would turn negative when read as int64. Fractions such as 30.0 match no
  // branch and give nothing.
  if (w.is_number_unsigned()) return w.get<std::uint64_t>();
  if (w.is_number_integer()) {
    const auto n = w.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  if (!w.is_string()) return std::nullopt;
  return totp::dezimal_lesen(trim(w.get_ref<const std::string&>()), UINT64_MAX);
}

namespace {

int base64_wert(char c, bool url_sicher) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url_sicher ? '-' : '+')) return 62;
  if (c == (url_sicher ? '_' : '/')) return 63;
  return -1;
}

// Strict decoding: with padding, the length is a multiple of 4 and "=" only
// closes the last group; without, no "=" at all. Unused bits must be zero.
std::optional<SecureBytes> base64_streng(std::string_view s, bool url_sicher, bool mit_polster) {
  if (mit_polster) {
    if (s.size() % 4 != 0) return std::nullopt;
    // Strips at most two "=". "QQ==" becomes "QQ", while "Q===" keeps one "=" that the digit
    // lookup then rejects.
    std::size_t polster = 0;
    while (polster < 2 && polster < s.size() && s[s.size() - 1 - polster] == '=') ++polster;
    s.remove_suffix(polster);
  }
  // One leftover character carries 6 bits, too few for a byte, so no valid text has this length.
  if (s.size() % 4 == 1) return std::nullopt;
  SecureBytes out;
  out.reserve(s.size() * 3 / 4);
  std::uint32_t puffer = 0;
  int bits = 0;
  for (char c : s) {
    const int w = base64_wert(c, url_sicher);
    if (w < 0) return std::nullopt;
    // At most 6 bits wait from the previous round, so 12 are pending at the peak and the 16-bit
    // mask drops only bits already written out.
    puffer = ((puffer << 6) | static_cast<std::uint32_t>(w)) & 0xFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(puffer >> bits));
    }
  }
  // Rejects a second spelling of the same bytes: "QQ" gives 0x41 with four zero bits left over,
  // while "QR" leaves 0001 and fails.
  if ((puffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

// The later attempts drop any number of trailing "=", so "QQ=" fails the first but passes the
// second. Empty text succeeds with zero bytes, so callers must check lengths themselves.
std::optional<SecureBytes> base64_nachsichtig(std::string_view text) {
  const std::string_view t = trim(text);
  if (auto b = base64_streng(t, false, true)) return b;
  std::string_view ohne = t;
  while (ohne.ends_with('=')) ohne.remove_suffix(1);
  if (auto b = base64_streng(ohne, false, false)) return b;
  return base64_streng(ohne, true, false);
}

std::optional<SecureBytes> hex_lesen(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.size() % 2 != 0) return std::nullopt;
  SecureBytes out;
  out.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const int hoch = hex::ziffer_wert(t[i]), tief = hex::ziffer_wert(t[i + 1]);
    if (hoch < 0 || tief < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hoch * 16 + tief));
  }
  return out;
}

namespace {

// Builds the value like the library's own parser, but stops past
// MAX_JSON_TIEFE levels or MAX_JSON_WERTE values and member names: a file of
// brackets would otherwise take a hundred times its size in memory.
class BegrenzterAufbau : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Basis = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // The false turns off exceptions, so a syntax error ends the parse with a false return.
  explicit BegrenzterAufbau(Json& ziel) : Basis(ziel, false) {}

  // These methods hide the non-virtual ones of the base; they take effect because sax_parse is
  // instantiated with this class. Counting runs first, so a value over the limit is never built.
  bool null() { return zaehlen() && Basis::null(); }
  bool boolean(bool b) { return zaehlen() && Basis::boolean(b); }
  bool number_integer(Json::number_integer_t n) { return zaehlen() && Basis::number_integer(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return zaehlen() && Basis::number_unsigned(n); }
  bool number_float(Json::number_float_t f, const std::string& s) { return zaehlen() && Basis::number_float(f, s); }
  bool string(std::string& s) { return zaehlen() && Basis::string(s); }
  bool binary(Json::binary_t& b) { return zaehlen() && Basis::binary(b); }
  // Names count like values: {"a":1} uses three of the allowance, for the object, the name and the
  // number.
  bool key(std::string& k) { return zaehlen() && Basis::key(k); }
  bool start_object(std::size_t n) { return tiefer() && Basis::start_object(n); }
  bool start_array(std::size_t n) { return tiefer() && Basis::start_array(n); }
  bool end_object() {
    // Closing a level frees it again, so the limit applies to nesting, not to the number of
    // containers: [[],[]] reaches depth 2.
    --tiefe_;
    return Basis::end_object();
  }
  bool end_array() {
    --tiefe_;
    return Basis::end_array();
  }

  // Tells a text stopped by a limit from one with broken syntax, as both end the parse with false.
  bool ueberschritten = false;

 private:
  bool zaehlen() {
    if (++werte_ <= MAX_JSON_WERTE) return true;
    ueberschritten = true;
    return false;
  }
  bool tiefer() {
    if (!zaehlen()) return false;
    if (++tiefe_ <= MAX_JSON_TIEFE) return true;
    ueberschritten = true;
    return false;
  }

  std::size_t tiefe_ = 0, werte_ = 0;
};

}  // namespace

JsonLesung json_lesen(std::string_view text, std::optional<Json>& json) {
  Json wert;
  BegrenzterAufbau aufbau(wert);
  // The last argument demands that the whole text is consumed, so anything but whitespace after
  // the value makes it fail. On failure the caller's json stays untouched.
  const bool gut = Json::sax_parse(text, &aufbau, nlohmann::detail::input_format_t::json, true);
  if (gut && !wert.is_discarded()) {
    json = std::move(wert);
    return JsonLesung::json;
  }
  json_wischen(wert);
  return aufbau.ueberschritten ? JsonLesung::zu_gross : JsonLesung::kein_json;
}

ApiFehler json_zu_gross() {
  return ApiFehler::other("Die Datei ist zu tief verschachtelt oder zu umfangreich für einen 2FA-Export.",
                          "The file is nested too deeply or too large for a 2FA export.");
}

}  // namespace kv::auth_import::detail
