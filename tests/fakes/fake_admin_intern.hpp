#pragma once
// Helpers shared by the administration routes of the fake (fake_admin_*.cpp).
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kvfake::admin_intern {

using Json = nlohmann::json;
using Geordnet = nlohmann::ordered_json;

inline std::vector<std::string> admin_segmente(const std::string& route) {
  std::vector<std::string> out;
  std::string teil;
  for (char c : route) {
    if (c == '/') {
      out.push_back(teil);
      teil.clear();
    } else {
      teil += c;
    }
  }
  out.push_back(teil);
  return out;
}

// A member of the body as text; none when it is missing or not a text.
inline std::optional<std::string> feld_text(const Json& j, const char* k) {
  if (!j.is_object() || !j.contains(k) || !j[k].is_string()) return std::nullopt;
  return j[k].get<std::string>();
}

inline std::optional<bool> feld_wahr(const Json& j, const char* k) {
  if (!j.is_object() || !j.contains(k) || !j[k].is_boolean()) return std::nullopt;
  return j[k].get<bool>();
}

inline std::optional<long long> feld_ganz(const Json& j, const char* k) {
  if (!j.is_object() || !j.contains(k) || !j[k].is_number_integer()) return std::nullopt;
  return j[k].get<long long>();
}

// A text that holds more than blanks.
inline bool nicht_leer(const std::optional<std::string>& s) {
  return s && s->find_first_not_of(" \t\r\n") != std::string::npos;
}

inline bool kontoname_gueltig(const std::string& s) {
  if (s.size() < 3 || s.size() > 64) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '@' || c == '-')) return false;
  return true;
}

// Minutes after 08:00 on the fake's fixed day (14 December 2026; up to four
// days back), as an ISO time.
inline std::string zeit_nach(int minuten) {
  const int gesamt = 4 * 1440 + 8 * 60 + minuten;
  char b[32];
  std::snprintf(b, sizeof b, "2026-12-%02dT%02d:%02d:00Z", 10 + gesamt / 1440, gesamt % 1440 / 60, gesamt % 60);
  return b;
}

}  // namespace kvfake::admin_intern
