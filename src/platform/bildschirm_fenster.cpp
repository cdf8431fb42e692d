// Which windows the screen capture lists, and where on their monitor.
#include <algorithm>

#include "platform/bildschirm_aufnahme.hpp"
#include "util/utf8.hpp"

namespace kv::platform {

// Minimised windows pass, since fenster_fuer_monitor drops them later. A missing title matters
// only for the Werkzeug kind.
bool fenster_in_liste(const FensterDaten& f) {
  if (!f.sichtbar || f.klasse.empty() || f.eigen) return false;
  if (f.art == FensterArt::Desktop) return false;
  if (f.art == FensterArt::Werkzeug && f.titel.empty()) return false;
  return f.rahmen && f.rahmen->breite > 0 && f.rahmen->hoehe > 0;
}

std::vector<FotoFenster> fenster_fuer_monitor(const Rechteck& monitor, const std::vector<FensterDaten>& liste) {
  std::vector<FotoFenster> out;
  // All sums are done in 64 bits: an x of 2147483000 plus half a width of 4000000000 does not fit
  // in 32.
  const std::int64_t mx = monitor.x, my = monitor.y, mb = monitor.breite, mh = monitor.hoehe;
  for (const auto& f : liste) {
    if (f.minimiert || f.eigen || !f.rahmen) continue;
    const std::int64_t links = f.rahmen->x, oben = f.rahmen->y, breite = f.rahmen->breite, hoehe = f.rahmen->hoehe;
    if (breite < 40 || hoehe < 30) continue;
    const std::int64_t cx = links + breite / 2, cy = oben + hoehe / 2;
    // The ranges are half-open, so a centre at x = 0 belongs to the monitor that starts at 0 and
    // not to the one that ends there.
    if (cx < mx || cx >= mx + mb || cy < my || cy >= my + mh) continue;
    const std::int64_t rx = std::max<std::int64_t>(links - mx, 0);
    // Right edge minus left edge, both clipped: x = -500 and width 600 on a monitor at -1280, 1280
    // wide, give rx = 780 and rb = min(1280, 1380) - 780 = 500.
    const std::int64_t rb = std::min(mb, links - mx + breite) - rx;
    const std::int64_t ry = std::max<std::int64_t>(oben - my, 0);
    const std::int64_t rh = std::min(mh, oben - my + hoehe) - ry;
    if (rb < 4 || rh < 4) continue;
    out.push_back({utf8::gueltig(f.titel) ? f.titel : std::string(), static_cast<std::int32_t>(rx),
                   static_cast<std::int32_t>(ry), static_cast<std::uint32_t>(rb), static_cast<std::uint32_t>(rh)});
  }
  return out;
}

Seitenbereich gelesene_seiten(std::size_t frei, std::size_t gelesen, std::size_t seite) {
  // Integer division rounds down to a page boundary: 23041 bytes read with pages of 4096 give 5 *
  // 4096 = 20480. The page size must not be zero.
  const std::size_t bis = gelesen / seite * seite;
  if (bis <= frei) return {frei, frei};
  return {frei, bis};
}

}  // namespace kv::platform
