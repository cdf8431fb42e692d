/*
 * Turns the fields and headers of one post into a `CnlDaten` and that into JSON for the page. Each
 * reader works on its own input and keeps no state between calls. Text is cut in place as string
 * views, and a piece is copied into a string when it is kept. Unusable input yields an empty list
 * or the fallback host rather than an error.
 */
#include "cnl/daten.hpp"

#include <algorithm>

#include "cnl/anfrage.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace kv::cnl {

nlohmann::ordered_json CnlDaten::json() const {
  nlohmann::ordered_json j;
  j["links"] = links;
  j["passwoerter"] = passwoerter;
  j["quelle"] = quelle;
  // Both arms are spelled out as JSON because the conditional needs one common type. Without a
  // container the key stays in the payload with the value null.
  j["dlc"] = dlc ? nlohmann::ordered_json(*dlc) : nlohmann::ordered_json(nullptr);
  return j;
}

namespace {

bool ist_link(std::string_view stueck) {
  return (stueck.starts_with("http://") || stueck.starts_with("https://")) && stueck.size() <= LINK_LAENGE_MAX &&
         url::parsen(stueck).has_value();
}

}  // namespace

std::vector<std::string> links_aufteilen(std::string_view text) {
  std::vector<std::string> links;
  std::size_t anfang = 0;
  // Takes the piece from `anfang` up to `ende`. Two separators in a row give an empty piece, which
  // is dropped.
  auto nehmen = [&](std::size_t ende) {
    const std::string_view stueck = text.substr(anfang, ende - anfang);
    if (!stueck.empty() && ist_link(stueck) && std::find(links.begin(), links.end(), stueck) == links.end())
      links.emplace_back(stueck);
  };
  for (std::size_t i = 0; i < text.size() && links.size() < LINKS_MAX;) {
    const auto z = utf8::lesen(text, i);
    if (z.gueltig && leerraum::unicode(z.wert)) {
      nehmen(i);
      // The next piece starts behind the whole separator, which may be several bytes long: three
      // for U+2003.
      anfang = i + z.laenge;
    }
    i += z.laenge;
  }
  // The last piece has no separator after it. If the loop stopped because the list was full,
  // adding it would exceed LINKS_MAX.
  if (links.size() < LINKS_MAX) nehmen(text.size());
  return links;
}

std::vector<std::string> passwoerter_lesen(std::string_view feld) {
  std::vector<std::string> out;
  while (!feld.empty()) {
    auto lf = feld.find('\n');
    std::string_view zeile = feld.substr(0, lf);
    // A last line without a line feed is consumed whole. `npos + 1` would wrap to 0, remove
    // nothing and loop forever.
    feld.remove_prefix(lf == std::string_view::npos ? feld.size() : lf + 1);
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    zeile = leerraum::unicode_trimmen(zeile);
    if (!zeile.empty()) out.emplace_back(zeile);
  }
  return out;
}

std::string quelle_lesen(const Anfrage& anfrage) {
  for (const char* kopf : {"Origin", "Referer"}) {
    // An Origin of "null" yields no host, so the loop goes on to Referer.
    auto u = url::parsen(anfrage.kopfwert(kopf));
    if (u && !u->host.empty()) return u->host;
  }
  return std::string(UNBEKANNTE_SEITE);
}

}  // namespace kv::cnl
