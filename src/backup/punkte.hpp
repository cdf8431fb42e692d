#pragma once
// Restore points as the page shows them: the list job's result made into
// rows, the description of a new point, the checks of a restore request and
// the message a failed job's error text becomes.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::backup {

struct Wiederherstellungspunkt {
  std::string id;
  std::string zeit;
  std::string beschreibung;
  std::string art = "wiederherstellungspunkt";

  bool operator==(const Wiederherstellungspunkt&) const = default;
};

// The rows of the list job's result: its "punkte" as an array or a single
// object, rows with an id of digits only, newest first (stable).
std::vector<Wiederherstellungspunkt> punkte_umwandeln(const nlohmann::json& ergebnis);
nlohmann::ordered_json punkte_json(const std::vector<Wiederherstellungspunkt>& punkte);

// Control characters dropped, the first 80 characters kept, trimmed, then
// "Korvane: " in front; "Korvane" when nothing is left.
std::string punkt_beschreibung(std::string_view text);

// The typed word, trimmed, must be WIEDERHERSTELLEN.
std::expected<void, ApiFehler> bestaetigung_pruefen(std::string_view bestaetigung);
// An optional "+" and digits, at most 4294967295; else "Ungültiger
// Wiederherstellungspunkt.".
std::expected<std::uint32_t, ApiFehler> punkt_nummer_lesen(std::string_view id);

// A failed job's error text as the user reads it.
std::string restorepoint_fehlertext(std::string_view text);

// The answer of the tool check; vorhanden says whether a PowerShell program
// is there to run the jobs.
nlohmann::ordered_json werkzeug_json(bool vorhanden);

}  // namespace kv::backup
