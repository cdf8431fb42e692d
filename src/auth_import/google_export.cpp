// The migration QR codes of Google Authenticator: lines
// "otpauth-migration://offline?data=<Base64>" whose data is a protocol-buffers
// payload of key records and the batch position.
#include <openssl/crypto.h>

#include "basis/sprache.hpp"
#include "auth_import/export_hilfen.hpp"
#include "auth_import/protobuf.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::auth_import::detail {
namespace {

// Passed to `beschaedigt`, which builds the message for a damaged export from it.
constexpr std::string_view GOOGLE = "Google-Authenticator";

// One key record. `secret` is a view into the decoded payload and not a copy, so a record must be
// used while zeile_lesen still holds that payload. The numbers stay 0 when their field is absent,
// which leads to SHA1, six digits and a time-based key.
struct Schluesselsatz {
  std::span<const std::uint8_t> secret;
  std::string name, issuer;
  std::uint64_t verfahren = 0, stellen = 0, typ = 0;
};

std::string utf8_text(std::span<const std::uint8_t> b) {
  return utf8::ersetzen({reinterpret_cast<const char*>(b.data()), b.size()});
}

// The first field of each number with the expected wire type counts.
std::optional<Schluesselsatz> satz_lesen(std::span<const std::uint8_t> bytes) {
  auto felder = protobuf_felder_lesen(bytes);
  if (!felder) return std::nullopt;
  Schluesselsatz s;
  // Indexed by field number, so slot 0 is unused; the range test below has to stay in step with
  // the size.
  bool gesehen[7] = {};
  for (const auto& f : *felder) {
    if (f.nummer < 1 || f.nummer > 6 || gesehen[f.nummer]) continue;
    const bool laenge = f.nummer <= 3;
    // Fields 1 to 3 must be length-delimited and 4 to 6 must not be. A field of the wrong kind is
    // passed over before it is marked as seen, so a later correct one still counts.
    if (laenge != (f.art == 2)) continue;
    gesehen[f.nummer] = true;
    switch (f.nummer) {
      case 1: s.secret = f.bytes; break;
      case 2: s.name = utf8_text(f.bytes); break;
      case 3: s.issuer = utf8_text(f.bytes); break;
      case 4: s.verfahren = f.wert; break;
      case 5: s.stellen = f.wert; break;
      case 6: s.typ = f.wert; break;
      default: break;
    }
  }
  return s;
}

void satz_aufnehmen(const Schluesselsatz& s, ImportErgebnis& e) {
  const auto doppel = s.name.find(':');
  const std::string_view name = s.name;
  const std::string_view praefix = doppel == std::string::npos ? std::string_view() : trim(name.substr(0, doppel));
  std::string_view konto = trim(name);
  // The prefix is cut off only when it says nothing beyond the issuer: "Bank:anna" with issuer
  // "Bank" gives "anna", but "Alt:anna" with that issuer stays whole.
  if (doppel != std::string::npos && (leer(s.issuer) || praefix == trim(s.issuer))) konto = trim(name.substr(doppel + 1));
  std::string_view titel;
  if (!leer(s.issuer))
    titel = s.issuer;
  else if (!praefix.empty())
    titel = praefix;
  const std::string_view label = leer(titel) ? konto : titel;
  // 0 is also the value of an absent type field, so it is accepted along with 2.
  if (s.typ != 0 && s.typ != 2) {
    ueberspringen(e, label, text_nach_sprache("HOTP (zählerbasiert) wird nicht unterstützt", "HOTP (counter-based) is not supported"));
    return;
  }
  // After this only 0 to 3 remain, and 0 and 1 both become SHA1 below.
  if (s.verfahren >= 4) {
    ueberspringen(e, label, text_nach_sprache("Verfahren MD5 wird nicht unterstützt", "algorithm MD5 is not supported"));
    return;
  }
  const std::string_view verfahren = s.verfahren == 2 ? "SHA256" : s.verfahren == 3 ? "SHA512" : "SHA1";
  const auto b32 = totp::base32_schreiben(s.secret);
  // The digits field is a code and not a count: 2 means eight digits, anything else gives six. A
  // record has no field for the period, so 30 seconds is fixed.
  aufnehmen(e, schluessel_bauen({titel, konto, b32.view(), s.stellen == 2 ? 8u : 6u, 30u, verfahren}), label);
}

std::expected<void, ApiFehler> zeile_lesen(std::string_view zeile, ImportErgebnis& e) {
  const auto u = url::parsen(zeile);
  if (!u) return std::unexpected(beschaedigt(GOOGLE));
  // Stays empty when the parameter is missing, which is damage, whereas an empty parameter is a
  // valid payload without fields. The first "data" wins.
  std::optional<std::string> daten;
  url::formular_paare(u->abfrage.value_or(""), [&](std::string_view name, std::string_view wert) {
    if (!daten && name == "data") daten = std::string(wert);
  });
  if (!daten) return std::unexpected(beschaedigt(GOOGLE));
  // An unescaped + of the Base64 text has become a space in form decoding and is turned back here.
  for (char& c : *daten)
    if (c == ' ') c = '+';
  auto nutzlast = base64_nachsichtig(*daten);
  OPENSSL_cleanse(daten->data(), daten->capacity());
  if (!nutzlast) return std::unexpected(beschaedigt(GOOGLE));
  auto felder = protobuf_felder_lesen(*nutzlast);
  if (!felder) return std::unexpected(beschaedigt(GOOGLE));
  std::uint64_t teil = 0, von = 0;
  for (const auto& f : *felder) {
    if (f.nummer == 1 && f.art == 2) {
      auto satz = satz_lesen(f.bytes);
      if (!satz) return std::unexpected(beschaedigt(GOOGLE));
      // Records read before a damaged one are already in `e` by then; the error makes
      // auth_export_lesen drop the whole result.
      satz_aufnehmen(*satz, e);
    } else if (f.nummer == 3 && f.art == 0) {
      von = f.wert;
    } else if (f.nummer == 4 && f.art == 0) {
      teil = f.wert;
    }
  }
  constexpr std::uint64_t GRENZE = 0xFFFFFFFFu;
  // The index counts from zero and is shown from one. It is capped one below the limit before 1 is
  // added, so the largest result is 4294967295 and not a wrapped 0. An absent or zero size counts
  // as 1.
  e.stapel = {static_cast<std::uint32_t>(std::min(teil, GRENZE - 1) + 1),
              static_cast<std::uint32_t>(std::min(std::max<std::uint64_t>(von, 1), GRENZE))};
  return {};
}

}  // namespace

std::expected<void, ApiFehler> google_lesen(std::string_view text, ImportErgebnis& e) {
  // Keys of several migration lines add up in `e`, while the batch position is that of the last
  // line read. Lines of another kind are passed over.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view zeile = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    zeile = trim(zeile);
    if (!ascii::beginnt_ohne_fall(zeile, "otpauth-migration://")) continue;
    KV_TRY(zeile_lesen(zeile, e));
  }
  return {};
}

}  // namespace kv::auth_import::detail
