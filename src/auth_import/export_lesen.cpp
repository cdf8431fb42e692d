/*
 * Turns the raw bytes of an export into keys and skip texts. The bytes become trimmed UTF-8 text,
 * the text is tried as JSON, and the start of the text or the member names of the JSON decide the
 * format. One reader per format then fills the same ImportErgebnis: a usable key goes in through
 * aufnehmen, an unsupported one is noted through ueberspringen, and a failure of the whole file
 * travels back as ApiFehler. The text and the JSON hold secrets, so they are wiped after reading
 * and before an error is passed on.
 */
#include "auth_import/export_lesen.hpp"

#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "auth_import/export_hilfen.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::auth_import::detail {
namespace {

// Valid UTF-8, byte-order marks dropped, white space trimmed.
std::string vorbereiten(std::span<const std::uint8_t> bytes) {
  std::string text = utf8::ersetzen({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  std::string_view v = text;
  while (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
  // Trimming comes after the marks are gone, so that format_erkennen can test the very start: a
  // mark, two newlines and then a migration line still counts as Google.
  v = trim(v);
  // The copy must exist before the wipe, because `v` points into `text`.
  std::string out(v);
  OPENSSL_cleanse(text.data(), text.capacity());
  return out;
}

bool hat(const Json& j, std::string_view name) { return j.is_object() && j.contains(name); }

// The order of the tests decides between overlapping shapes. The names returned are compared
// literally in format_lesen, and "google" again when batches are merged.
std::string format_erkennen(std::string_view text, const std::optional<Json>& json) {
  // This looks at the start of the whole text, so a migration line further down does not make the
  // file a Google export.
  if (ascii::beginnt_ohne_fall(text, "otpauth-migration://")) return "google";
  if (!json) return "otpauth";
  const Json& j = *json;
  if (hat(j, "db") && hat(j, "header")) return "aegis";
  if (hat(j, "services") || hat(j, "servicesEncrypted")) return "2fas";
  if (j.is_object() && glied(j, "items").is_array()) return "bitwarden";
  // Catches exports without an items array. The value is not looked at here: {"encrypted": 5} is
  // taken as Bitwarden too and yields no keys.
  if (hat(j, "encrypted")) return "bitwarden";
  if (glied(j, "tokens").is_array()) return "freeotp";
  // One element with a secret is enough, so [1, {"secret": …}] is andOTP, while an array without
  // one falls through and is searched as plain text.
  if (j.is_array())
    for (const auto& e : j)
      if (hat(e, "secret")) return "andotp";
  return "otpauth";
}

std::expected<void, ApiFehler> bitwarden_lesen(const Json& j, ImportErgebnis& e) {
  // A value of another type than boolean does not refuse the file.
  if (const Json& v = glied(j, "encrypted"); v.is_boolean() && v.get<bool>())
    return std::unexpected(ApiFehler::other(
        "Verschlüsselte Bitwarden-Exporte können wir nicht lesen. Bitte in Bitwarden als „.json“ (nicht „.json "
        "(Encrypted)“) exportieren und die Datei danach löschen.",
        "Encrypted Bitwarden exports can't be read. Please export from Bitwarden as “.json” (not “.json "
        "(Encrypted)”) and delete the file afterwards."));
  const Json& items = glied(j, "items");
  if (!items.is_array()) return {};
  for (const auto& item : items) {
    const Json& login = glied(item, "login");
    const std::string_view schluessel = text(login, "totp");
    // An item without a TOTP key is an ordinary login, not a failed key, so it leaves no skip
    // text.
    if (leer(schluessel)) continue;
    if (ascii::beginnt_ohne_fall(trim(schluessel), "steam://")) {
      ueberspringen(e, text(item, "name"),
                    text_nach_sprache("Steam-Codes werden nicht unterstützt", "Steam codes are not supported"));
      continue;
    }
    aufnehmen(e, totp::anmeldeschluessel_abweisen(text(item, "name"), text(login, "username"), schluessel),
              text(item, "name"));
  }
  return {};
}

void freeotp_lesen(const Json& j, ImportErgebnis& e) {
  for (const auto& t : glied(j, "tokens")) {
    // The title is issuerExt, or issuerInt when that is blank; the account stands in as label for
    // skip texts when both are blank.
    std::string_view titel = text(t, "issuerExt");
    if (leer(titel)) titel = text(t, "issuerInt");
    const std::string_view konto = text(t, "label");
    const std::string_view label = leer(titel) ? konto : titel;
    if (auto grund = typ_pruefen(text(t, "type"))) {
      ueberspringen(e, label, *grund);
      continue;
    }
    SecureBytes secret;
    for (const auto& b : glied(t, "secret")) {
      // The secret is a list of signed bytes, brought to 0..255 by keeping the low eight bits: -34
      // becomes 222 (0xDE). The unsigned test comes first because is_number_integer is true for
      // unsigned numbers as well. Other values such as 2.5 are left out.
      if (b.is_number_unsigned())
        secret.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>() & 0xFF));
      else if (b.is_number_integer())
        secret.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(b.get<std::int64_t>()) & 0xFF));
    }
    // Written as Base32 so that the key takes the same way through schluessel_bauen as a text
    // secret. `b32` must outlive the call, which gets a view of it.
    const auto b32 = totp::base32_schreiben(secret);
    aufnehmen(e,
              schluessel_bauen({titel, konto, b32.view(), zahl(t, "digits"), zahl(t, "period"), text(t, "algo")}),
              label);
  }
}

void andotp_lesen(const Json& j, ImportErgebnis& e) {
  // Elements that are no objects are not filtered out; they end as a skip text with the label "?".
  for (const auto& t : j) {
    const std::string_view titel = text(t, "issuer"), konto = text(t, "label");
    const std::string_view label = leer(titel) ? konto : titel;
    if (auto grund = typ_pruefen(text(t, "type"))) {
      ueberspringen(e, label, *grund);
      continue;
    }
    aufnehmen(e,
              schluessel_bauen({titel, konto, text(t, "secret"), zahl(t, "digits"), zahl(t, "period"),
                                text(t, "algorithm")}),
              label);
  }
}

// Tells whether an address ends at byte `i`, which must lie inside the text. `laenge` is set in
// either case to the byte length of the character there, so the caller steps over whole characters
// and not into the middle of one.
bool adress_ende(std::string_view text, std::size_t i, std::size_t& laenge) {
  const auto z = utf8::lesen(text, i);
  laenge = z.laenge;
  if (z.gueltig && leerraum::unicode(z.wert)) return true;
  return std::string_view("\"',;<>").find(text[i]) != std::string_view::npos;
}

// The text with every `alt` replaced by `neu`; the given text is wiped.
std::string ersetzt(std::string& text, std::string_view alt, std::string_view neu) {
  std::string out;
  // Both callers replace by something shorter, so this reservation suffices and `out` does not
  // regrow, which would leave an unwiped copy of the key behind.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // `alt` must not be empty: it would match everywhere without moving `i` on.
    if (std::string_view(text).substr(i).starts_with(alt)) {
      out += neu;
      i += alt.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  OPENSSL_cleanse(text.data(), text.capacity());
  return out;
}

void adressen_lesen(std::string_view text, ImportErgebnis& e) {
  // The lower-case copy is for searching alone; its offsets are used in `text`, so both must have
  // the same length.
  std::string klein = ascii::klein(text);
  std::size_t pos = 0;
  while ((pos = klein.find("otpauth://", pos)) != std::string::npos) {
    std::size_t ende = pos, laenge = 1;
    while (ende < text.size() && !adress_ende(text, ende, laenge)) ende += laenge;
    std::string roh(text.substr(pos, ende - pos));
    std::string halb = ersetzt(roh, "\\u0026", "&");
    std::string adresse = ersetzt(halb, "\\/", "/");
    const auto label = totp::otp_label_lesen(adresse);
    const std::string_view skip_label = leer(label.issuer) ? label.konto : label.issuer;
    // Counter-based keys are sorted out before the key rules are applied, so that the skip text
    // names the real reason.
    if (ascii::beginnt_ohne_fall(adresse, "otpauth://hotp"))
      ueberspringen(e, skip_label,
                    text_nach_sprache("HOTP (zählerbasiert) wird nicht unterstützt", "HOTP (counter-based) is not supported"));
    else
      aufnehmen(e, totp::anmeldeschluessel_abweisen("", "", adresse), skip_label);
    OPENSSL_cleanse(adresse.data(), adresse.capacity());
    pos = ende;
  }
  OPENSSL_cleanse(klein.data(), klein.capacity());
}

std::expected<Ausgang, ApiFehler> format_lesen(std::string_view text, std::optional<Json>& json,
                                               std::optional<std::string_view> passwort, ImportErgebnis& e) {
  // Names other than "google" and "otpauth" are returned only when JSON is present, which is what
  // makes the *json in the branches below valid.
  e.format = format_erkennen(text, json);
  if (e.format == "google") {
    KV_TRY(google_lesen(text, e));
  } else if (e.format == "aegis") {
    // Aegis and 2FAS pass on their own outcome, since they may answer that a password is needed;
    // the other branches end in `gelesen`.
    return aegis_lesen(*json, passwort, e);
  } else if (e.format == "2fas") {
    return zweifas_lesen(*json, passwort, e);
  } else if (e.format == "bitwarden") {
    KV_TRY(bitwarden_lesen(*json, e));
  } else if (e.format == "freeotp") {
    freeotp_lesen(*json, e);
  } else if (e.format == "andotp") {
    andotp_lesen(*json, e);
  } else {
    adressen_lesen(text, e);
  }
  return Ausgang::gelesen;
}

}  // namespace
}  // namespace kv::auth_import::detail

namespace kv::auth_import {

std::expected<ExportLesung, ApiFehler> auth_export_lesen(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::string_view> passwort) {
  if (passwort && passwort->empty()) passwort.reset();
  std::string text = detail::vorbereiten(bytes);
  std::optional<detail::Json> json;
  // Text that is no JSON is not an error here: `json` stays empty and the file is searched for
  // addresses.
  if (detail::json_lesen(text, json) == detail::JsonLesung::zu_gross) {
    OPENSSL_cleanse(text.data(), text.capacity());
    return std::unexpected(detail::json_zu_gross());
  }
  ExportLesung lesung;
  // The result is held back and not returned at once, so that the wiping below also happens when
  // reading failed.
  auto ausgang = detail::format_lesen(text, json, passwort, lesung.ergebnis);
  if (json) json_wischen(*json);
  OPENSSL_cleanse(text.data(), text.capacity());
  if (!ausgang) return std::unexpected(std::move(ausgang).error());
  // The readers merely set the flag; here it refuses the whole file, so 10,000 keys pass and
  // 10,001 do not.
  if (lesung.ergebnis.zu_viele_schluessel) return std::unexpected(zu_viele_schluessel());
  lesung.ausgang = *ausgang;
  return lesung;
}

ApiFehler zu_viele_schluessel() {
  // The limit is written out in both texts and has to be changed together with
  // MAX_IMPORT_SCHLUESSEL.
  return ApiFehler::other("Die Datei enthält mehr als 10 000 2FA-Schlüssel – bitte in kleineren Teilen importieren.",
                          "The file holds more than 10,000 2FA keys – please import it in smaller parts.");
}

void anhaengen(ImportErgebnis& e, ImportErgebnis&& neu) {
  for (auto& eintrag : neu.eintraege) {
    // Tested before each key, so the flag is set only when a key is really left over: 9,999 and 1
    // fit, one more sets it.
    if (e.eintraege.size() >= MAX_IMPORT_SCHLUESSEL) {
      e.zu_viele_schluessel = true;
      break;
    }
    e.eintraege.push_back(std::move(eintrag));
  }
  e.zu_viele_schluessel = e.zu_viele_schluessel || neu.zu_viele_schluessel;
  for (auto& s : neu.uebersprungen) {
    // With 999 texts held, three new ones and 4 already counted in `neu`, one is kept and the
    // count rises by 2 + 4 = 6.
    if (e.uebersprungen.size() < MAX_UEBERSPRUNGEN)
      e.uebersprungen.push_back(std::move(s));
    else
      ++e.weitere_uebersprungen;
  }
  e.weitere_uebersprungen += neu.weitere_uebersprungen;
  // Drops the moved-from entries and also those that found no room. `format` and `stapel` of `e`
  // stay untouched; the caller sets them.
  neu.eintraege.clear();
}

}  // namespace kv::auth_import
