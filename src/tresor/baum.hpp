#pragma once
// The whole structure of the open vault for the page: every group in walk
// order with its parent and depth, and a summary of every current entry
// (no password, notes or other fields), sorted by title.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// The order of names and titles shown by the vault: full Unicode lower case,
// compared as UTF-8 bytes (a prefix first).
std::string sortier_schluessel(std::string_view name);
// Sorts stably by the key of each item's text.
template <class T, class Text>
void nach_namen_sortieren(std::vector<T>& v, Text text);

// "%d.%m.%Y %H:%M" of a stored time as it is (UTC, not converted); null for
// the zero time, which stands for a time the file does not hold.
nlohmann::ordered_json tresor_zeit_json(kdbx::Time t);

// {"groups": [...], "entries": [...], "papierkorb": id of the vault's trash
// (the group whose entries are deleted for good) or null}; a locked vault:
// "Tresor ist gesperrt.".
std::expected<nlohmann::ordered_json, ApiFehler> tresor_baum(TresorHalter& halter);

template <class T, class Text>
void nach_namen_sortieren(std::vector<T>& v, Text text) {
  std::vector<std::pair<std::string, std::size_t>> schluessel;
  schluessel.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) schluessel.emplace_back(sortier_schluessel(text(v[i])), i);
  std::stable_sort(schluessel.begin(), schluessel.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sortiert;
  sortiert.reserve(v.size());
  for (auto& [k, i] : schluessel) sortiert.push_back(std::move(v[i]));
  v = std::move(sortiert);
}

}  // namespace kv::tresor
