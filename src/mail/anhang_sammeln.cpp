/*
 * Gathers the attachments of a message in passes: picker check and removal of repeats, opening
 * with size check, then reading. Any failure ends the call with an error instead of a partial
 * result. Forwarded attachments, already in memory, are added in a second call that counts the
 * local bytes against the same limits.
 */
#include "mail/anhang_sammeln.hpp"

#include <algorithm>
#include <limits>

#include "basis/sprache.hpp"
#include "mail/mime_typ.hpp"

namespace kv::mail {

namespace {

// Stops at the largest value instead of wrapping round, because a wrapped sum would be small and
// pass the limit.
std::uint64_t groesse_addieren(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

AnhangGrenzen anhang_grenzen(bool graph) {
  if (graph)
    return {3145728, 4194304,
            text_nach_sprache("Microsoft: Anhänge bis 3 MB je Datei und 4 MB gesamt – grössere bitte als Link teilen.",
                              "Microsoft: attachments up to 3 MB per file and 4 MB in total – please share larger "
                              "ones as a link.")};
  // The limit per file equals the total, so here only the sum matters in effect.
  return {26214400, 26214400, text_nach_sprache("Anhänge zusammen höchstens 25 MB.", "Attachments up to 25 MB in total.")};
}

std::expected<LokaleAnhaenge, ApiFehler> lokale_anhaenge_sammeln(const GewaehlteAnhaenge& gewaehlt,
                                                                 std::span<const std::string> pfade,
                                                                 const AnhangGrenzen& grenzen) {
  LokaleAnhaenge out;
  std::vector<std::string> schluessel;
  for (const auto& p : pfade) {
    if (!gewaehlt.enthaelt(p))
      return std::unexpected(ApiFehler::other(text_nach_sprache("Anhang wurde nicht über die Dateiauswahl gewählt: ",
                                                                "Attachment wasn't chosen via the file picker: ") +
                                              anhang_label(p)));
    // Repeats are found by the normalised key, but the path is kept as the caller spelled it the
    // first time.
    auto s = pfad_schluessel(p);
    if (std::find(schluessel.begin(), schluessel.end(), s) != schluessel.end()) continue;
    schluessel.push_back(std::move(s));
    out.pfade.push_back(p);
  }
  // The opened files stay here until the size of each is known, so nothing is read when a later
  // one is too large. An early return closes them through their destructors.
  std::vector<GeoeffneterAnhang> dateien;
  std::uint64_t summe = 0;
  for (const auto& p : out.pfade) {
    auto d = anhang_oeffnen(p);
    if (!d) return std::unexpected(std::move(d).error());
    summe = groesse_addieren(summe, d->groesse());
    // The limits are inclusive: 3145728 and 1048576 bytes together give 4194304 and pass for
    // Graph.
    if (d->groesse() > grenzen.je_datei || summe > grenzen.gesamt) return std::unexpected(ApiFehler::other(grenzen.meldung));
    dateien.push_back(std::move(*d));
  }
  for (auto& d : dateien) {
    auto bytes = d.lesen();
    if (!bytes) return std::unexpected(std::move(bytes).error());
    out.daten.push_back({d.label(), mime_typ_nach_endung(d.label()), std::move(*bytes)});
  }
  return out;
}

std::expected<void, ApiFehler> weitergeleitete_anfuegen(std::vector<AnhangDaten>& daten,
                                                       std::vector<GeladenerAnhang> weiter,
                                                       const AnhangGrenzen& grenzen) {
  std::uint64_t summe = 0;
  for (const auto& d : daten) summe = groesse_addieren(summe, d.daten.size());
  // Collected apart from daten, so the caller's vector is unchanged when a later attachment breaks
  // a limit.
  std::vector<AnhangDaten> neu;
  for (auto& w : weiter) {
    summe = groesse_addieren(summe, w.daten.size());
    if (w.daten.size() > grenzen.je_datei || summe > grenzen.gesamt) return std::unexpected(ApiFehler::other(grenzen.meldung));
    // Taken before the name is moved away in the next statement.
    std::string typ = mime_typ_nach_endung(w.name);
    neu.push_back({std::move(w.name), std::move(typ), std::move(w.daten)});
  }
  for (auto& n : neu) daten.push_back(std::move(n));
  return {};
}

}  // namespace kv::mail
