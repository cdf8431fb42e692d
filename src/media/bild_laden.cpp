/*
 * Serves image previews by passing a request through a chain of checks before any file data is
 * fetched. The area check comes first, then the file type, then a load bounded by the size limit,
 * whose error text is built here as well.
 */
#include "media/bild_laden.hpp"

#include <array>

#include "api/dateien.hpp"
#include "app/app_state.hpp"
#include "app/archiv_recht.hpp"
#include "dokumente/bereich.hpp"
#include "dokumente/format.hpp"
#include "util/pfad_segmente.hpp"

namespace kv::media {

namespace {

// Entries must be lower case, because they are compared with a lowered extension. The size must
// match their number: a spare slot would be an empty string and equal an empty extension.
constexpr std::array<std::string_view, 9> VORSCHAU_ARTEN{"jpg", "jpeg", "png", "gif", "bmp", "svg", "ico", "webp", "avif"};

}  // namespace

std::expected<void, ApiFehler> vorschau_art_pruefen(std::string_view pfad) {
  // The last path segment is cut out first, so a dot in a folder name, as in "/Fotos.alt/README",
  // does not count.
  const auto endung = dokumente::dateiendung_klein(pfad::letztes_segment(pfad));
  for (auto art : VORSCHAU_ARTEN)
    if (endung == art) return {};
  return std::unexpected(ApiFehler::other("Dieses Format kann die Vorschau nicht anzeigen – bitte herunterladen.",
                                          "The preview can't show this format – please download the file."));
}

ApiFehler bild_zu_gross(std::uint64_t n) {
  const std::string mb = dokumente::mib_gerundet(n);
  return ApiFehler::other("Das Bild ist zu gross für die Vorschau (" + mb + " MB, höchstens 50 MB) – bitte herunterladen.",
                          "The image is too large for the preview (" + mb + " MB, at most 50 MB) – please download it.");
}

app::BefehlErgebnis bild_laden(app::Befehlskontext& k) {
  auto& s = *k.state.sitzung;
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  // Without a media state the archive flag counts as not set.
  const bool archiv_flagge = k.state.media && k.state.media->archiv.load();
  KV_TRY(dokumente::bereich_pruefen(bereich, pfad, archiv_flagge, [&] { return app::archiv_recht_erfragen(s); }));
  KV_TRY(vorschau_art_pruefen(pfad));
  // bild_zu_gross is handed over as the function that words the error for a file above the limit.
  KV_TRY_ASSIGN(auto daten, api::datei_begrenzt_laden(s, pfad, BILD_GRENZE, bild_zu_gross));
  return framework::Antwortwert(framework::Binaer{std::move(daten), "application/octet-stream"});
}

}  // namespace kv::media
