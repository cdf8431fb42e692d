/*
 * Turns a submitted sheet into the stored one and returns it in the page's form. notfall_speichern
 * first lets blatt_pruefen clean the sheet in place and stop at the first fault, then settles the
 * PIN record, serialises the sheet and writes it to the vault. Cleaning always precedes checking,
 * because the phone, row and limit checks rely on trimmed text. The PIN itself is only hashed and
 * wiped; what gets stored is salt, hash and round count.
 */
#include "notfall/speichern.hpp"

#include <algorithm>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "basis/sprache.hpp"
#include "notfall/ablage.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::notfall {
namespace {

constexpr std::size_t KURZ = 200, LANG = 1500;
constexpr std::uint32_t PIN_RUNDEN = 120000;

// Builds both languages from one number, so the message cannot differ from the limit: 5 gives
// "Höchstens 5 Notfallkontakte" and "At most 5 emergency contacts".
ApiFehler hoechstens(std::size_t n, std::string_view de, std::string_view en) {
  const std::string zahl = std::to_string(n);
  return ApiFehler::other("Höchstens " + zahl + " " + std::string(de), "At most " + zahl + " " + std::string(en));
}

// Drops the empty rows, then holds the list to its limit.
template <class Zeile, class Leer>
std::expected<void, ApiFehler> liste_halten(std::vector<Zeile>& liste, Leer leer, std::size_t grenze,
                                            std::string_view de, std::string_view en) {
  // Blank rows go before the count: seven contacts with two of them empty leave five and pass a
  // limit of five.
  std::erase_if(liste, leer);
  if (liste.size() > grenze) return std::unexpected(hoechstens(grenze, de, en));
  return {};
}

void alle_bereinigen(std::initializer_list<std::string*> texte) {
  for (std::string* t : texte) text_bereinigen(*t, KURZ, false);
}

// No photo is valid. The limit of 400000 covers the whole data URL, prefix included, so the
// picture itself stays just under 300000 bytes.
bool foto_gueltig(const std::string& foto) {
  if (foto.empty()) return true;
  if (!foto.starts_with("data:image/jpeg;base64,") && !foto.starts_with("data:image/png;base64,")) return false;
  if (foto.size() > 400000) return false;
  // The accepted prefixes hold exactly one comma, at their end, so the scan starts at the first
  // data character.
  for (char c : std::string_view(foto).substr(foto.find(',') + 1)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

std::string heute() {
  const std::time_t t = std::time(nullptr);
  // Local time, so the date is the calendar day in the time zone of the machine running this.
  // strftime returns the number of characters written, here 10, which becomes the string's length.
  std::tm lokal{};
  localtime_r(&t, &lokal);
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &lokal));
}

// Cleans, checks and bounds the sheet in place, in the order of the checks.
std::expected<void, ApiFehler> blatt_pruefen(Blatt& b) {
  static constexpr std::string_view SPRACHEN[] = {"de", "fr", "it", "en", "es"};
  // The match is exact: an empty value or "DE" becomes "de" without an error.
  if (std::ranges::find(SPRACHEN, b.sprache) == std::end(SPRACHEN)) b.sprache = "de";
  auto& p = b.person;
  alle_bereinigen({&p.vorname, &p.nachname, &p.geburtsdatum, &p.blutgruppe, &p.gewicht, &p.groesse, &p.sprachen});
  // The photo is only trimmed; text_bereinigen with KURZ would cut it to 200 characters.
  p.foto = std::string(leerraum::unicode_trimmen(p.foto));
  if (!foto_gueltig(p.foto))
    return std::unexpected(ApiFehler::other("Foto ungültig oder zu gross (bitte ein kleineres Bild wählen).",
                                            "Photo invalid or too large (please choose a smaller picture)."));
  for (auto& k : b.kontakte) {
    alle_bereinigen({&k.name, &k.beziehung, &k.hinweis});
    KV_TRY(telefon_pruefen(k.telefon));
    KV_TRY(telefon_pruefen(k.telefon2));
  }
  KV_TRY(liste_halten(
      b.kontakte,
      [](const Kontakt& k) { return (k.name + k.beziehung + k.telefon + k.telefon2 + k.hinweis).empty(); }, 5,
      "Notfallkontakte", "emergency contacts"));
  for (auto& a : b.allergien) {
    alle_bereinigen({&a.stoff, &a.reaktion});
    // An unknown severity is cleared, not reported. This runs before the empty-row test, so a row
    // with nothing else in it is then dropped.
    if (a.schwere != "leicht" && a.schwere != "mittel" && a.schwere != "schwer") a.schwere.clear();
  }
  KV_TRY(liste_halten(
      b.allergien, [](const Allergie& a) { return (a.stoff + a.reaktion + a.schwere).empty(); }, 30, "Allergien",
      "allergies"));
  for (auto& d : b.diagnosen) alle_bereinigen({&d.bezeichnung, &d.seit, &d.hinweis});
  KV_TRY(liste_halten(
      b.diagnosen, [](const Diagnose& d) { return (d.bezeichnung + d.seit + d.hinweis).empty(); }, 30, "Diagnosen",
      "diagnoses"));
  for (auto& m : b.medikamente) alle_bereinigen({&m.name, &m.wirkstoff, &m.dosis, &m.rhythmus});
  // A row with the nichtAbsetzen flag set is kept even when all its texts are empty, and it counts
  // towards the 40.
  KV_TRY(liste_halten(
      b.medikamente,
      [](const Medikament& m) { return (m.name + m.wirkstoff + m.dosis + m.rhythmus).empty() && !m.nichtAbsetzen; },
      40, "Medikamente", "medications"));
  for (auto& i : b.implantate) alle_bereinigen({&i.bezeichnung, &i.hinweis});
  KV_TRY(liste_halten(
      b.implantate, [](const Implantat& i) { return (i.bezeichnung + i.hinweis).empty(); }, 20,
      "Implantate/Hilfsmittel", "implants/aids"));
  text_bereinigen(b.warnhinweise, LANG, true);
  for (auto& a : b.aerzte) {
    alle_bereinigen({&a.name, &a.fach});
    KV_TRY(telefon_pruefen(a.telefon));
  }
  KV_TRY(liste_halten(
      b.aerzte, [](const Arzt& a) { return (a.name + a.fach + a.telefon).empty(); }, 10, "Ärzte", "doctors"));
  alle_bereinigen({&b.versicherung.krankenkasse, &b.versicherung.nummer, &b.versicherung.unfall,
                   &b.verfuegungen.ort, &b.verfuegungen.organspende, &b.verfuegungen.vertretung});
  text_bereinigen(b.sonstiges, LANG, true);
  return {};
}

}  // namespace

void text_bereinigen(std::string& text, std::size_t hoechstens_zeichen, bool zeilen) {
  std::string out;
  std::size_t n = 0;
  // The limit counts kept characters, not bytes, and dropped control characters do not use it up.
  // With `zeilen`, "a\r\nb" becomes "a\nb"; without it, "ab", as nothing is put in place of the
  // break.
  for (std::size_t i = 0; i < text.size() && n < hoechstens_zeichen;) {
    const utf8::Zeichen z = utf8::lesen(text, i);
    const char32_t c = z.wert;
    const bool steuer = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!steuer || (zeilen && c == U'\n')) {
      // An invalid sequence adds nothing of its own bytes; the replacement character stands in for
      // it and counts as one.
      out.append(text, i, z.gueltig ? z.laenge : 0);
      if (!z.gueltig) out += utf8::ERSATZ;
      ++n;
    }
    i += z.laenge;
  }
  // Trimming comes last, so leading spaces have already used up part of the limit and the result
  // can be shorter than it.
  text = std::string(leerraum::unicode_trimmen(out));
}

std::expected<void, ApiFehler> telefon_pruefen(std::string& telefon) {
  // Text over 40 characters is cut, not refused. An empty number passes, since the loop below then
  // has nothing to test.
  text_bereinigen(telefon, 40, false);
  for (char c : telefon)
    if (!((c >= '0' && c <= '9') || std::string_view(" +-/().").find(c) != std::string_view::npos))
      return std::unexpected(ApiFehler::other("Telefonnummer darf nur Ziffern, + und Leerzeichen enthalten: " + telefon,
                                              "Phone number may only contain digits, + and spaces: " + telefon));
  return {};
}

std::expected<PinWert, ApiFehler> pin_wert_bilden(std::string& pin) {
  // p is a view into pin, so pin must not be wiped before the hash is made. " 1234 " is hashed as
  // "1234".
  const std::string_view p = leerraum::unicode_trimmen(pin);
  const bool ziffern = p.size() >= 4 && p.size() <= 6 && std::ranges::all_of(p, [](char c) { return c >= '0' && c <= '9'; });
  if (!ziffern) {
    text_wischen(pin);
    return std::unexpected(ApiFehler::other("Der PIN muss 4 bis 6 Ziffern haben.", "The PIN must have 4 to 6 digits."));
  }
  // In hex the 16 salt bytes become 32 characters and the 32 hash bytes 64. A fresh random salt
  // gives equal PINs different records.
  std::uint8_t salz[16], wert[32];
  const bool ok = RAND_bytes(salz, sizeof salz) == 1 &&
                  PKCS5_PBKDF2_HMAC(p.data(), static_cast<int>(p.size()), salz, sizeof salz, PIN_RUNDEN, EVP_sha256(),
                                    sizeof wert, wert) == 1;
  text_wischen(pin);
  if (!ok) return std::unexpected(ApiFehler::other("PIN konnte nicht gesichert werden.", "The PIN could not be secured."));
  // The round count is stored with the hash, so each record states the count it was made with even
  // if PIN_RUNDEN changes later.
  PinWert w{hex::kodieren(std::span<const std::uint8_t>(salz)), hex::kodieren(std::span<const std::uint8_t>(wert)),
            PIN_RUNDEN};
  OPENSSL_cleanse(wert, sizeof wert);
  return w;
}

std::expected<std::string, ApiFehler> notfall_speichern(tresor::TresorHalter& h, Blatt blatt, PinAktion aktion) {
  const std::string stand = heute();
  blatt.schema = 1;
  auto geprueft = blatt_pruefen(blatt);
  if (!geprueft) {
    // pin_wert_bilden, which normally wipes the PIN, is not reached on this path, so it is done
    // here.
    text_wischen(aktion.pin);
    return std::unexpected(geprueft.error());
  }
  blatt.stand = stand;
  // Each branch sets or clears blatt.pin, so a hash that came in with the submitted sheet is never
  // stored.
  switch (aktion.art) {
    case PinAktion::Art::Neu: {
      KV_TRY_ASSIGN(PinWert w, pin_wert_bilden(aktion.pin));
      blatt.pin = std::move(w);
      break;
    }
    case PinAktion::Art::Behalten: {
      // The kept hash is taken from the vault; if no sheet is stored yet, the result has no PIN.
      KV_TRY_ASSIGN(auto gespeichert, notfallblatt_laden(h));
      blatt.pin = gespeichert ? gespeichert->pin : std::nullopt;
      break;
    }
    case PinAktion::Art::Entfernen:
      blatt.pin.reset();
      break;
  }
  // Both flags are derived for the page by blatt_fuer_seite, so values set by the caller must not
  // enter the stored text.
  blatt.pinGesetzt = blatt.vollstaendig = false;
  std::string text = ablage_schreiben(blatt);
  auto geschrieben = notfall_daten_schreiben(h, text);
  // The text holds the whole sheet with the PIN hash, so it is wiped before the outcome is
  // checked, on success and failure alike.
  text_wischen(text);
  if (!geschrieben) return std::unexpected(geschrieben.error());
  return blatt_json_schreiben(blatt_fuer_seite(std::move(blatt)));
}

}  // namespace kv::notfall
