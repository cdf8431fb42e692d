/*
 * Collects the bytes of one request and cuts it into method, path, head and body. Each call of
 * anhaengen adds to the buffer and lets pruefen look for the blank line; once that is found, the
 * announced length decides how many more bytes are taken. A state other than MehrDaten is final,
 * and later bytes are then ignored. The request is built from the buffer only when anfrage is
 * called.
 */
#include "cnl/anfrage.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::cnl {

namespace {

constexpr std::string_view LEERZEILE = "\r\n\r\n";

char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool beginnt_ohne_fall(std::string_view text, std::string_view anfang) {
  return text.size() >= anfang.size() &&
         std::equal(anfang.begin(), anfang.end(), text.begin(), [](char a, char b) { return klein(a) == klein(b); });
}

// Calls fn for every line of the head (split at line feeds, a carriage
// return before one dropped) until it returns true.
template <class F>
void zeilen(std::string_view kopf, F fn) {
  // The last line has no line feed and still reaches fn; an empty head gives one empty line.
  while (true) {
    auto lf = kopf.find('\n');
    std::string_view zeile = kopf.substr(0, lf);
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    if (fn(zeile) || lf == std::string_view::npos) return;
    kopf.remove_prefix(lf + 1);
  }
}

// Cuts the next word off the front of rest, so repeated calls walk through the line; an empty
// result means no word is left.
std::string_view wort(std::string_view& rest) {
  auto a = rest.find_first_not_of(leerraum::ASCII);
  if (a == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(a);
  auto e = std::min(rest.find_first_of(leerraum::ASCII), rest.size());
  auto w = rest.substr(0, e);
  rest.remove_prefix(e);
  return w;
}

}  // namespace

std::uint64_t inhaltslaenge(std::string_view kopf) {
  std::uint64_t laenge = 0;
  zeilen(kopf, [&](std::string_view zeile) {
    constexpr std::string_view NAME = "content-length:";
    if (!beginnt_ohne_fall(zeile, NAME)) return false;
    auto wert = leerraum::ascii_trimmen(zeile.substr(NAME.size()));
    if (wert.starts_with('+')) wert.remove_prefix(1);
    // Returning true ends the search, so the first Content-Length line decides even when its value
    // is unusable: "+" or "x" leaves 0.
    if (wert.empty() || !std::all_of(wert.begin(), wert.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    for (char c : wert) {
      const auto z = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, since the product could wrap. With 1844674407370955161 so far, a
      // 5 still fits and gives the largest value; a 6 does not.
      if (laenge > (MAX - z) / 10) {
        laenge = MAX;
        return true;
      }
      laenge = laenge * 10 + z;
    }
    return true;
  });
  return laenge;
}

std::string Anfrage::kopfwert(std::string_view name) const {
  std::string wert;
  bool erste = true;
  zeilen(kopf, [&](std::string_view zeile) {
    if (std::exchange(erste, false)) return false;  // the request line
    auto doppelpunkt = zeile.find(':');
    // The first colon must sit right behind the name: "Original:" has it at 8, not at 6, and so
    // does not match "Origin".
    if (doppelpunkt != name.size() || !beginnt_ohne_fall(zeile, name)) return false;
    wert = leerraum::ascii_trimmen(zeile.substr(doppelpunkt + 1));
    return true;
  });
  return wert;
}

AnfrageLeser::Stand AnfrageLeser::anhaengen(std::string_view bytes) {
  if (stand_ != Stand::MehrDaten) return stand_;
  // Only the part of the body still missing is kept.
  if (kopf_ende_ > 0) {
    // With the head ending at 40, a length of 4 and 42 bytes held, 2 are missing. An oversized
    // length has already returned above, so the sum cannot wrap.
    const std::uint64_t fehlt = kopf_ende_ + laenge_ - puffer_.size();
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(fehlt, bytes.size())));
  }
  const std::size_t alt = puffer_.size();
  puffer_.append(bytes);
  return stand_ = pruefen(alt);
}

AnfrageLeser::Stand AnfrageLeser::pruefen(std::size_t alt) {
  if (kopf_ende_ == 0) {
    // The blank line may start up to three bytes before the new ones.
    auto pos = puffer_.find(LEERZEILE, alt < LEERZEILE.size() ? 0 : alt - (LEERZEILE.size() - 1));
    // A blank line that ends too late also means the buffer is past KOPF_MAX, so both cases close.
    if (pos == std::string::npos || pos + LEERZEILE.size() > KOPF_MAX)
      return puffer_.size() >= KOPF_MAX ? Stand::Schliessen : Stand::MehrDaten;
    kopf_ende_ = pos + LEERZEILE.size();
    laenge_ = inhaltslaenge(std::string_view(puffer_).substr(0, pos));
    // Must come before the sums below, which a length near the 64-bit limit would wrap.
    if (laenge_ > KOERPER_MAX) return Stand::KoerperZuGross;
    if (puffer_.size() > kopf_ende_ + laenge_) puffer_.resize(static_cast<std::size_t>(kopf_ende_ + laenge_));
  }
  return puffer_.size() >= kopf_ende_ + laenge_ ? Stand::Fertig : Stand::MehrDaten;
}

AnfrageLeser::Stand AnfrageLeser::ende() const {
  if (stand_ != Stand::MehrDaten) return stand_;
  return kopf_ende_ > 0 ? Stand::Fertig : Stand::Schliessen;
}

Anfrage AnfrageLeser::anfrage() const {
  Anfrage a;
  if (kopf_ende_ == 0) return a;
  // Replacing invalid bytes can change the length of the head, so the body is cut from puffer_,
  // where kopf_ende_ still fits.
  a.kopf = utf8::ersetzen(std::string_view(puffer_).substr(0, kopf_ende_ - LEERZEILE.size()));
  a.koerper = puffer_.substr(kopf_ende_);
  std::string_view rest = std::string_view(a.kopf).substr(0, a.kopf.find('\n'));
  a.methode = wort(rest);
  std::string_view ziel = wort(rest);
  // "GET", "GET /" and "GET ////" all end with an empty path, because the loop below strips the
  // "/" as well.
  if (ziel.empty()) ziel = "/";
  ziel = ziel.substr(0, ziel.find('?'));
  while (ziel.ends_with('/')) ziel.remove_suffix(1);
  a.pfad = ziel;
  return a;
}

}  // namespace kv::cnl
