/*
 * Saves a document by uploading it under a temporary name and swapping it in with moves, so a
 * failed upload leaves the old file untouched. Both public overloads only supply the bytes and
 * share speichern_mit, which runs the checks, the sweep, the upload and the swap in that order. A
 * conflict is the successful answer "veraltet", not an error.
 */
#include "dokumente/dokumente.hpp"

#include <functional>

#include "api/schreiben.hpp"
#include "basis/sprache.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::dokumente {

using namespace kv::api;

namespace {

// A missing file never matches an expected state, so a document deleted in the meantime counts as
// changed.
bool passt(const DirEntry* z, const Stand& erwartet) {
  return z && z->size == erwartet.groesse && z->lastModified == erwartet.geaendert;
}

// The bytes come from `daten_holen` once the path has passed its checks.
std::expected<std::string, ApiFehler> speichern_mit(
    ApiSitzung& s, std::string_view pfad, const std::function<std::expected<std::span<const char>, ApiFehler>()>& daten_holen,
    const std::optional<Stand>& erwartet, bool ueberschreiben) {
  // Three modes: with an expected state the file must still match it, without one the name must be
  // free, and overwriting switches both checks off and ignores the expected state.
  const bool bewacht = !ueberschreiben && erwartet.has_value();
  const bool neu_oder_kopie = !ueberschreiben && !erwartet.has_value();
  KV_TRY(nur_persoenlich(pfad));
  auto name = pfad::letztes_segment(pfad);
  if (name.empty() || !dokument_art(name))
    return std::unexpected(ApiFehler::other("Dieser Dateityp lässt sich hier nicht speichern.", "This file type can't be saved here."));
  KV_TRY_ASSIGN(auto teile, dokument_pfad_pruefen(pfad));
  const auto& [ordner, datei] = teile;
  KV_TRY_ASSIGN(auto daten, daten_holen());
  KV_TRY(dokument_zu_gross(daten.size()));
  KV_TRY_ASSIGN(auto zeilen, verzeichnis_listen(s, ordner));
  // Old leftovers in the same folder go first. A failed deletion is ignored, because tidying up
  // must not stop the save.
  for (const auto& rest : veraltete_reste(zeilen, jetzt_nanos())) (void)eintrag_loeschen(s, ordner + "/" + rest, false);
  const DirEntry* ziel = zielzeile(zeilen, datei);
  const bool ziel_da = ziel != nullptr;
  if (bewacht && !passt(ziel, *erwartet)) return std::string("veraltet");
  // A new document or a copy never replaces a file that is already there.
  if (neu_oder_kopie && ziel_da) return std::string("veraltet");

  // One stamp serves both names, for example "a.pdf.kvtmp-1800000000000000000" and
  // "a.pdf.kvbak-1800000000000000000"; reste_stempel reads it back in a later sweep.
  const std::string stempel = dezimal(jetzt_nanos());
  const std::string zwischen_name = datei + ".kvtmp-" + stempel;
  const std::string zwischen = ordner + "/" + zwischen_name;
  const std::string sicherung = std::string(pfad) + ".kvbak-" + stempel;
  KV_TRY(datei_hochladen(s, UploadPersoenlich{ordner}, zwischen_name, daten));
  // The upload can take a while, so the state is compared again on a new listing before the old
  // file is touched.
  if (bewacht) {
    KV_TRY_ASSIGN(auto neu, verzeichnis_listen(s, ordner));
    if (!passt(zielzeile(neu, datei), *erwartet)) {
      (void)eintrag_loeschen(s, zwischen, false);
      return std::string("veraltet");
    }
  }
  if (ziel_da) {
    // Until this move succeeds the old file is still in place, so on failure only the temporary
    // file has to go.
    if (auto r = eintrag_verschieben(s, pfad, sicherung, false); !r) {
      (void)eintrag_loeschen(s, zwischen, false);
      return std::unexpected(r.error());
    }
  }
  if (auto r = eintrag_verschieben(s, zwischen, pfad, false); !r) {
    // The old file goes back to its name first, then the upload is dropped; the caller gets the
    // error of the failed move.
    if (ziel_da) (void)eintrag_verschieben(s, sicherung, pfad, false);
    (void)eintrag_loeschen(s, zwischen, false);
    return std::unexpected(r.error());
  }
  // The backup goes only once the new file is in place. If deleting it fails, the save still
  // counts, and a later sweep can remove the backup.
  if (ziel_da) (void)eintrag_loeschen(s, sicherung, false);
  return std::string("gespeichert");
}

}  // namespace

std::expected<std::string, ApiFehler> speichern(ApiSitzung& s, std::string_view pfad, std::string_view daten_b64,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben) {
  // Lives outside the lambda because the returned span points into it until the upload is done.
  std::optional<std::vector<char>> daten;
  return speichern_mit(
      s, pfad,
      [&]() -> std::expected<std::span<const char>, ApiFehler> {
        daten = base64_streng(daten_b64);
        if (!daten)
          return std::unexpected(ApiFehler::other("Dokument konnte nicht gelesen werden.", "The document could not be read."));
        return std::span<const char>(*daten);
      },
      erwartet, ueberschreiben);
}

std::expected<std::string, ApiFehler> speichern(ApiSitzung& s, std::string_view pfad, std::span<const std::uint8_t> daten,
                                                const std::optional<Stand>& erwartet, bool ueberschreiben) {
  // Views the same bytes as char without copying, so the caller's buffer must stay valid during
  // the call.
  const std::span<const char> zeichen(reinterpret_cast<const char*>(daten.data()), daten.size());
  return speichern_mit(
      s, pfad, [&]() -> std::expected<std::span<const char>, ApiFehler> { return zeichen; }, erwartet, ueberschreiben);
}

}  // namespace kv::dokumente
