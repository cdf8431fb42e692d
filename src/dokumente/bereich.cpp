/*
 * Decides whether a path may be loaded from the named area, returning at the first check that
 * fails. The area name is compared exactly, so "Perso" is unknown.
 */
#include "dokumente/bereich.hpp"

#include "api/dateien.hpp"
#include "util/ergebnis.hpp"

namespace kv::dokumente {

std::expected<void, ApiFehler> bereich_pruefen(std::string_view bereich, std::string_view pfad, bool archiv_flagge,
                                               const std::function<std::expected<bool, ApiFehler>()>& archiv_recht) {
  if (bereich == "perso") return api::nur_persoenlich(pfad);
  if (bereich != "archiv") return std::unexpected(ApiFehler::other("Unbekannter Bereich."));
  if (!archiv_flagge) return std::unexpected(ApiFehler::forbidden());
  KV_TRY(api::bereich_pfad(pfad));
  // A question that fails keeps its own error; an answered "no" becomes Forbidden.
  KV_TRY_ASSIGN(bool erlaubt, archiv_recht());
  if (!erlaubt) return std::unexpected(ApiFehler::forbidden());
  return {};
}

}  // namespace kv::dokumente
