/*
 * Loads documents for the editors, looks up their state on the service, and decodes the Base64
 * text of a save. Unsupported formats are refused before anything is requested.
 */
#include "dokumente/dokumente.hpp"

#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "util/base64.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::dokumente {

using namespace kv::api;

std::optional<std::vector<char>> base64_streng(std::string_view t) {
  auto bytes = base64::streng_lesen(t);
  if (!bytes) return std::nullopt;
  return std::vector<char>(bytes->begin(), bytes->end());
}

// The area is not checked here, unlike in stand; that is bereich_pruefen's job.
std::expected<std::vector<std::uint8_t>, ApiFehler> laden(ApiSitzung& s, std::string_view pfad) {
  if (!dokument_art(pfad::letztes_segment(pfad)))
    return std::unexpected(ApiFehler::other("Dieses Format kann der Editor nicht öffnen – bitte herunterladen.",
                                            "The editor can't open this format – please download the file."));
  // Reading .error() needs a size above EDITOR_GRENZE, because up to the limit dokument_zu_gross
  // returns a value.
  return datei_begrenzt_laden(s, pfad, EDITOR_GRENZE, [](std::uint64_t n) { return dokument_zu_gross(n).error(); });
}

std::expected<std::optional<Stand>, ApiFehler> stand(ApiSitzung& s, std::string_view pfad) {
  KV_TRY(nur_persoenlich(pfad));
  KV_TRY_ASSIGN(auto teile, dokument_pfad_pruefen(pfad));
  if (!dokument_art(teile.second))
    return std::unexpected(ApiFehler::other("Dieser Dateityp wird hier nicht unterstützt.", "This file type isn't supported here."));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, teile.first));
  const DirEntry* z = zielzeile(zeilen, teile.second);
  // Absence is a successful answer, distinct from a failed listing. A folder of that name counts
  // as absent too.
  if (!z) return std::optional<Stand>{};
  return std::optional<Stand>(Stand{z->size, z->lastModified});
}

}  // namespace kv::dokumente
