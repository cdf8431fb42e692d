/*
 * Converts between integration ids and window labels and guards the registry of open windows,
 * locking its mutex for each access.
 */
#include "integrationen/zustand.hpp"

namespace kv::integrationen {

std::string integ_label(std::string_view id) { return std::string(LABEL_PRAEFIX) + std::string(id); }

bool ist_integ_label(std::string_view label) { return label.size() >= 6 && label.starts_with(LABEL_PRAEFIX); }

std::optional<std::string> id_aus_label(std::string_view label) {
  if (!ist_integ_label(label)) return std::nullopt;
  // "integ-probe" gives "probe"; the bare prefix counts as a label too and gives an empty id.
  return std::string(label.substr(LABEL_PRAEFIX.size()));
}

void fenster_registrieren(IntegZustand& integ, const std::string& label, const std::string& id) {
  std::lock_guard lock(integ.fenster_mutex);
  integ.fenster.insert_or_assign(label, OffenesFenster{id, std::chrono::steady_clock::now()});
}

std::optional<OffenesFenster> fenster_eintrag(IntegZustand& integ, std::string_view label) {
  std::lock_guard lock(integ.fenster_mutex);
  auto it = integ.fenster.find(std::string(label));
  if (it == integ.fenster.end()) return std::nullopt;
  // The copy is made under the lock, so it stays valid if another thread replaces the entry.
  return it->second;
}

}  // namespace kv::integrationen
