/*
 * Finds a fixed group by name among the root's direct children; deeper groups are not searched.
 */
#include "tresor/feste_gruppen.hpp"

#include <algorithm>

namespace kv::tresor {
namespace {

// Bytes outside A to Z pass unchanged, so "Ä" and "ä" stay different.
char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool gleich_ohne_gross(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return klein(x) == klein(y); });
}

}  // namespace

const kdbx::Group* feste_gruppe(const kdbx::Group& root, std::string_view name) {
  for (const auto& g : root.groups)
    if (gleich_ohne_gross(g.name, name)) return &g;
  return nullptr;
}

kdbx::Group* feste_gruppe(kdbx::Group& root, std::string_view name) {
  // Casting const away is allowed, as the root came in non-const.
  return const_cast<kdbx::Group*>(feste_gruppe(static_cast<const kdbx::Group&>(root), name));
}

}  // namespace kv::tresor
