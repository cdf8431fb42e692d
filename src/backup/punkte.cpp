/*
 * Turns a list job's loosely typed JSON into sorted rows and those into JSON for the page, and
 * checks or rewrites the texts that go into or come out of a job. Bad rows are left out without an
 * error, while a wrong word or number comes back as an ApiFehler. Nothing is kept between calls,
 * but messages depend on the language switch at the moment they are produced.
 */
#include "backup/punkte.hpp"

#include <algorithm>

#include "basis/sprache.hpp"
#include "util/dezimal.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::backup {

namespace {

std::optional<std::string> id_text(const nlohmann::json& v) {
  // A number written as a plain non-negative integer reads as its digits.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  // Catches signed values, such as a JSON number built from an int. -3 fails here and 3.0 is no
  // integer, so both end as nullopt.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::to_string(v.get<std::int64_t>());
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

std::string text_oder_leer(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool steuerzeichen(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::vector<Wiederherstellungspunkt> punkte_umwandeln(const nlohmann::json& ergebnis) {
  std::vector<const nlohmann::json*> elemente;
  if (ergebnis.is_object()) {
    if (auto p = ergebnis.find("punkte"); p != ergebnis.end()) {
      if (p->is_array())
        for (const auto& e : *p) elemente.push_back(&e);
      else if (p->is_object())
        elemente.push_back(&*p);
    }
  }
  std::vector<Wiederherstellungspunkt> aus;
  for (const auto* e : elemente) {
    if (!e->is_object()) continue;
    auto id_wert = e->find("id");
    if (id_wert == e->end()) continue;
    auto id = id_text(*id_wert);
    if (!id || !std::ranges::all_of(*id, [](char c) { return c >= '0' && c <= '9'; })) continue;
    Wiederherstellungspunkt p;
    p.id = std::move(*id);
    // 19 is the length of yyyy-MM-ddTHH:mm:ss, so 2024-03-01T10:00:00.1234567 loses its fraction
    // and ties with the same second written without one.
    p.zeit = std::string(utf8::kuerzen(text_oder_leer(*e, "zeit"), 19));
    p.beschreibung = text_oder_leer(*e, "beschreibung");
    aus.push_back(std::move(p));
  }
  // Text comparison is enough since the form runs from year down to second; an empty zeit lands
  // last, and ties keep the job's order.
  std::ranges::stable_sort(aus, [](const auto& a, const auto& b) { return a.zeit > b.zeit; });
  return aus;
}

nlohmann::ordered_json punkte_json(const std::vector<Wiederherstellungspunkt>& punkte) {
  auto liste = nlohmann::ordered_json::array();
  for (const auto& p : punkte) {
    nlohmann::ordered_json j;
    j["id"] = p.id;
    j["zeit"] = p.zeit;
    j["beschreibung"] = p.beschreibung;
    j["art"] = p.art;
    liste.push_back(std::move(j));
  }
  return liste;
}

std::string punkt_beschreibung(std::string_view text) {
  std::string ohne;
  std::size_t zeichen = 0;
  // The limit counts kept characters, not bytes or dropped ones. Trimming comes after the cut, so
  // leading spaces use it up: 78 spaces and "abcd" leave "ab".
  for (std::size_t i = 0; i < text.size() && zeichen < 80;) {
    const auto z = utf8::lesen(text, i);
    if (!steuerzeichen(z.wert)) {
      // An invalid sequence is replaced and counts as one character, which keeps broken UTF-8 out
      // of the JSON argument.
      if (z.gueltig)
        ohne.append(text.substr(i, z.laenge));
      else
        ohne.append(utf8::ERSATZ);
      ++zeichen;
    }
    i += z.laenge;
  }
  const auto rest = leerraum::unicode_trimmen(ohne);
  if (rest.empty()) return "Korvane";
  return "Korvane: " + std::string(rest);
}

std::expected<void, ApiFehler> bestaetigung_pruefen(std::string_view bestaetigung) {
  if (leerraum::unicode_trimmen(bestaetigung) == "WIEDERHERSTELLEN") return {};
  return std::unexpected(
      ApiFehler::other("Bitte zur Bestätigung WIEDERHERSTELLEN eintippen.", "Please type WIEDERHERSTELLEN to confirm."));
}

std::expected<std::uint32_t, ApiFehler> punkt_nummer_lesen(std::string_view id) {
  // The limit is the largest 32-bit value, so the cast loses nothing: 4294967296 is refused rather
  // than wrapping to 0.
  if (auto n = dezimal::lesen(id, 0xFFFFFFFFu)) return static_cast<std::uint32_t>(*n);
  return std::unexpected(ApiFehler::other("Ungültiger Wiederherstellungspunkt.", "Invalid restore point."));
}

std::string restorepoint_fehlertext(std::string_view text) {
  // Searching the lower-cased copy needs lower-case patterns, in hex codes too: 0X80070422 matches
  // as 0x80070422. The switched-off check goes first, so a text with both "deaktiviert" and "1440"
  // gets that message.
  const std::string klein = utf8::klein(text);
  if (klein.find("disabled") != std::string::npos || klein.find("deaktiviert") != std::string::npos ||
      klein.find("0x80070422") != std::string::npos)
    return text_nach_sprache(
        "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet – mit „Einrichten“ einschalten.",
        "System protection (System Restore) is turned off – turn it on with “Set up”.");
  if (klein.find("1440") != std::string::npos || klein.find("24 hours") != std::string::npos)
    return text_nach_sprache("Windows erlaubt nur einen Wiederherstellungspunkt pro Tag.",
                             "Windows only allows one restore point per day.");
  return "Windows: " + std::string(leerraum::unicode_trimmen(text));
}

nlohmann::ordered_json werkzeug_json(bool vorhanden) {
  nlohmann::ordered_json j;
  // The same literal as WERKZEUG in befehle.cpp; they have to change together to stay equal.
  j["werkzeug"] = "windows-wiederherstellung";
  j["name"] = text_nach_sprache("Windows-Wiederherstellungspunkte", "Windows restore points");
  j["vorhanden"] = vorhanden;
  j["hinweis"] = text_nach_sprache("Jede Aktion fragt einmal nach Administratorrechten.",
                                   "Each action asks for administrator rights once.");
  j["einrichtbar"] = true;
  j["system"] = "windows";
  j["neustart"] = true;
  return j;
}

}  // namespace kv::backup
