#pragma once
// Small pieces the download-service areas of the fake share: replies, body
// checks and times.
#include <ctime>
#include <string>
#include <vector>

#include "fake_mod.hpp"

namespace kvfake::mod {

using Json = FakeMod::Json;
using Antwort = FakeMod::Antwort;

inline Antwort fehler(int status, const std::string& text) { return {status, Json{{"fehler", text}}}; }
inline Antwort meldung(const std::string& text) { return {200, Json{{"meldung", text}}}; }
inline Antwort angaben_fehlen() { return fehler(400, "Angaben fehlen."); }
inline Antwort nicht_gefunden() { return fehler(404, "Nicht gefunden."); }
inline Antwort falsche_methode() { return fehler(405, "Methode nicht erlaubt."); }

inline bool ist_text(const Json& k, const char* feld) { return k.is_object() && k.contains(feld) && k[feld].is_string(); }
inline std::string text(const Json& k, const char* feld) { return ist_text(k, feld) ? k[feld].get<std::string>() : ""; }
inline bool leer(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Only these keys, each of its JSON type ("s" text, "i" whole number >= 0,
// "b" boolean, "a" list).
inline bool felder(const Json& k, std::initializer_list<std::pair<const char*, char>> erwartet) {
  if (!k.is_object() || k.size() != erwartet.size()) return false;
  for (const auto& [name, art] : erwartet) {
    if (!k.contains(name)) return false;
    const Json& v = k[name];
    bool ok = art == 's'   ? v.is_string()
              : art == 'i' ? v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0)
              : art == 'b' ? v.is_boolean()
                           : v.is_array();
    if (!ok) return false;
  }
  return true;
}

inline std::string iso(std::time_t t, bool nur_datum = false) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, nur_datum ? "%Y-%m-%d" : "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}
inline std::string jetzt_iso(long versatz_s = 0) { return iso(std::time(nullptr) + versatz_s); }

// Digits with leading zeros to a fixed width.
inline std::string ziffern(std::uint64_t n, std::size_t breite) {
  std::string s = std::to_string(n);
  return std::string(breite > s.size() ? breite - s.size() : 0, '0') + s;
}

}  // namespace kvfake::mod
