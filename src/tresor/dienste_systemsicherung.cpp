/*
 * Finds the system backup password of one device by the title of its entry, under the holder's
 * lock.
 */
#include "tresor/dienste_systemsicherung.hpp"

#include <mutex>

#include "tresor/dienste.hpp"
#include "tresor/feste_gruppen.hpp"
#include "util/ergebnis.hpp"

namespace kv::tresor {
namespace {

inline constexpr DienstText kSystemsicherungGesperrt = kPasswortTresorGesperrt;

}  // namespace

std::expected<std::optional<std::string>, ApiFehler> systemsicherung_passwort_lesen(TresorHalter& h,
                                                                                    std::string_view geraet) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kSystemsicherungGesperrt));
  // The title must match byte for byte, emoji included: device "pc1" looks for "💻 Systemsicherung
  // pc1".
  const std::string titel = "💻 Systemsicherung " + std::string(geraet);
  const kdbx::Group* gruppe = feste_gruppe(z->db.root, kSystemsicherung);
  if (!gruppe) return std::nullopt;
  for (const auto& e : gruppe->entries) {
    if (feld(e, "Title") != titel) continue;
    auto pw = feld(e, "Password");
    // The first entry with the title decides: if its password is missing or empty, later entries
    // with the same title are not tried.
    if (!pw || pw->empty()) return std::nullopt;
    return std::string(*pw);
  }
  return std::nullopt;
}

}  // namespace kv::tresor
