/*
 * Serves the catalogue from the cache slot in the state, or fetches, parses and stores it there.
 * The lookup reads the same slot at any age, so it finds nothing until a load has filled it.
 */
#include "util/ergebnis.hpp"
#include "software/katalog_laden.hpp"

#include "basis/sprache.hpp"

namespace kv::software {

std::expected<std::shared_ptr<const SoftwareKatalog>, ApiFehler> katalog_laden(SoftwareZustand& z, bool neu) {
  if (!neu)
    if (auto k = z.katalog.frisch(std::chrono::hours(1))) return k;
  auto text = dokument_abrufen(z.auftraege->client, z.katalog_adresse);
  auto unlesbar = [](const std::string& grund) {
    return ApiFehler::other(text_nach_sprache("Software-Liste unlesbar: ", "Software list unreadable: ") + grund);
  };
  if (!text) {
    // A broken-off body gets the same prefix as a parse failure; Network and Http errors pass
    // through unchanged.
    if (text.error().art == ApiFehler::Art::Other) return std::unexpected(unlesbar(text.error().text));
    return std::unexpected(text.error());
  }
  auto k = katalog_lesen(*text);
  if (!k) return std::unexpected(unlesbar("error decoding response body"));
  auto geteilt = std::make_shared<const SoftwareKatalog>(std::move(*k));
  // Reached only after a complete parse, so an unreadable document never replaces a good one.
  z.katalog.setzen(geteilt);
  return geteilt;
}

std::expected<Programm, ApiFehler> programm_finden(SoftwareZustand& z, const std::string& id) {
  auto k = z.katalog.beliebig();
  if (k)
    for (const auto& p : k->programme)
      if (p.id == id) return p;
  return std::unexpected(ApiFehler::not_found(id));
}

}  // namespace kv::software
