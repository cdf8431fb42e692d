/*
 * Turns restic's JSON snapshot list into typed rows and those rows into the JSON of the page.
 * staende_lesen parses the text and sends each element through stand_aus_json, which drops it
 * without a string id and otherwise tolerates missing or mistyped members. stand_json and
 * geraet_staende_json go the other way, and stand_id_pruefen checks an id on its own.
 */
#include "systemsicherung/staende.hpp"

#include <algorithm>

#include "util/dezimal.hpp"
#include "util/utf8.hpp"

namespace kv::systemsicherung {

namespace {

std::string zeichenkette_oder_leer(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The rest of the first tag beginning with the prefix.
std::optional<std::string_view> erstes_merkmal(const std::vector<std::string>& tags, std::string_view vorsilbe) {
  // The returned view points into the tag's own string, so the vector must outlive it.
  for (const auto& t : tags)
    if (std::string_view(t).starts_with(vorsilbe)) return std::string_view(t).substr(vorsilbe.size());
  return std::nullopt;
}

std::optional<std::uint64_t> groesse_lesen(const nlohmann::json& o) {
  auto s = o.find("summary");
  if (s == o.end() || !s->is_object()) return std::nullopt;
  auto t = s->find("total_bytes_processed");
  if (t == s->end()) return std::nullopt;
  if (t->is_number_unsigned()) return t->get<std::uint64_t>();
  // The JSON parser stores non-negative integers as unsigned; this branch takes a signed value set
  // by code and refuses negative ones such as -1.
  if (t->is_number_integer() && t->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(t->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<SicherungsStand> stand_aus_json(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = v.find("id");
  if (id == v.end() || !id->is_string()) return std::nullopt;
  std::vector<std::string> tags;
  if (auto t = v.find("tags"); t != v.end() && t->is_array())
    for (const auto& e : *t)
      if (e.is_string()) tags.push_back(e.get<std::string>());
  SicherungsStand s;
  s.id = id->get<std::string>();
  // Cuts fraction and zone: "2024-05-01T02:00:13.123456789+02:00" becomes "2024-05-01T02:00:13".
  s.zeit = std::string(utf8::kuerzen(zeichenkette_oder_leer(v, "time"), 19));
  s.snapshot = std::string(erstes_merkmal(tags, "snapshot=").value_or(""));
  s.rechner = zeichenkette_oder_leer(v, "hostname");
  s.groesse = groesse_lesen(v);
  s.art = std::ranges::find(tags, "abbild") != tags.end() ? "abbild" : "timeshift";
  // The first "platte=" tag decides alone: when its number is unreadable, the field stays empty
  // even if a later tag has a good one.
  if (auto p = erstes_merkmal(tags, "platte=")) s.platte = dezimal::lesen(*p, UINT64_MAX);
  return s;
}

std::vector<SicherungsStand> staende_lesen(std::string_view text) {
  std::vector<SicherungsStand> aus;
  // With exceptions off, broken text yields a discarded value instead of a throw.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return aus;
  for (const auto& e : j)
    if (auto s = stand_aus_json(e)) aus.push_back(std::move(*s));
  // Compared as text, year first; rows without a time hold an empty string and come last.
  std::ranges::stable_sort(aus, [](const auto& a, const auto& b) { return a.zeit > b.zeit; });
  return aus;
}

bool stand_id_pruefen(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

nlohmann::ordered_json stand_json(const SicherungsStand& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["zeit"] = s.zeit;
  j["snapshot"] = s.snapshot;
  j["rechner"] = s.rechner;
  // An unknown size becomes null, which keeps it apart from a real size of 0.
  j["groesse"] = s.groesse ? nlohmann::ordered_json(*s.groesse) : nullptr;
  j["art"] = s.art;
  j["platte"] = s.platte ? nlohmann::ordered_json(*s.platte) : nullptr;
  return j;
}

nlohmann::ordered_json geraet_staende_json(const GeraetStaende& g) {
  nlohmann::ordered_json j;
  j["geraet"] = g.geraet;
  j["dieses"] = g.dieses;
  auto liste = nlohmann::ordered_json::array();
  for (const auto& s : g.staende) liste.push_back(stand_json(s));
  j["staende"] = std::move(liste);
  j["gesperrt"] = g.gesperrt;
  j["fehler"] = g.fehler ? nlohmann::ordered_json(*g.fehler) : nullptr;
  return j;
}

}  // namespace kv::systemsicherung
