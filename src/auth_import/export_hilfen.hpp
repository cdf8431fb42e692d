#pragma once
// What the format readers share: the skip recording, the key builder from
// parts, the type check, number and text members of JSON, the lenient Base64
// and hex decoding, the whole-file errors, and wiping decrypted JSON.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "auth_import/export_lesen.hpp"

namespace kv::auth_import::detail {

using Json = nlohmann::json;
using totp::SecureBytes;

// "Die Datei sieht nach einem <format>-Export aus, …".
ApiFehler beschaedigt(std::string_view format);
ApiFehler passwort_falsch();

// Appends "<label or ?>: <reason>".
void ueberspringen(ImportErgebnis& e, std::string_view label, std::string_view grund);
// Adds the key or its skip text.
void aufnehmen(ImportErgebnis& e, std::expected<totp::ImportEintrag, std::string> r, std::string_view label);

struct Teile {
  std::string_view titel, konto, secret;
  std::optional<std::uint64_t> stellen, periode;
  std::string_view verfahren;
};
// Builds a label-less key address from the parts and hands it to the key rules.
std::expected<totp::ImportEintrag, std::string> schluessel_bauen(const Teile& t);

// Empty or "totp" in any case passes; else the refusal text naming the value.
std::optional<std::string> typ_pruefen(std::string_view typ);

// A string member, else "".
std::string_view text(const Json& objekt, std::string_view name);
// A number member: a non-negative integer, or a string of decimal digits
// (optional "+") that fits into 64 bits.
std::optional<std::uint64_t> zahl(const Json& objekt, std::string_view name);
// A member, or null when the value is no object or lacks it.
const Json& glied(const Json& objekt, std::string_view name);
bool leer(std::string_view s);
std::string_view trim(std::string_view s);

// Standard alphabet with canonical padding, then without padding, then the
// URL-safe alphabet without padding.
std::optional<SecureBytes> base64_nachsichtig(std::string_view text);
// Trimmed, either case, even length; "" gives no bytes.
std::optional<SecureBytes> hex_lesen(std::string_view text);

// Parses a whole text within MAX_JSON_TIEFE and MAX_JSON_WERTE; what was
// built of a text that fails is wiped.
enum class JsonLesung { json, kein_json, zu_gross };
JsonLesung json_lesen(std::string_view text, std::optional<Json>& json);
ApiFehler json_zu_gross();

// Readers of the single formats.
std::expected<void, ApiFehler> google_lesen(std::string_view text, ImportErgebnis& e);
std::expected<Ausgang, ApiFehler> aegis_lesen(Json& wurzel, std::optional<std::string_view> passwort, ImportErgebnis& e);
std::expected<Ausgang, ApiFehler> zweifas_lesen(Json& wurzel, std::optional<std::string_view> passwort,
                                                ImportErgebnis& e);

}  // namespace kv::auth_import::detail
