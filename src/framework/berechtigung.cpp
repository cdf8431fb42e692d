/*
 * Decides by window label, page origin and URL whether a call is admitted. Labels and URLs go
 * through the same glob matcher. A name or scope id without an entry is refused, so a forgotten
 * registration closes an operation instead of opening it.
 */
#include "framework/berechtigung.hpp"

namespace kv::framework {

bool glob_passt(std::string_view muster, std::string_view text) {
  // Iterative matcher with backtracking to the last star.
  std::size_t m = 0, t = 0, stern = std::string_view::npos, merk = 0;
  while (t < text.size()) {
    if (m < muster.size() && muster[m] == '*') {
      // Let the star match nothing at first and remember where to resume if a later character
      // fails.
      stern = m++;
      merk = t;
    } else if (m < muster.size() && muster[m] == text[t]) {
      ++m;
      ++t;
    } else if (stern != std::string_view::npos) {
      // Give the star one more character and retry: with `a*bc` on `abbc`, `c` fails on the second
      // `b`, so the star takes the first one.
      m = stern + 1;
      t = ++merk;
    } else {
      return false;
    }
  }
  while (m < muster.size() && muster[m] == '*') ++m;
  return m == muster.size();
}

std::optional<std::vector<Zulassung>> Zugriffsliste::zulassen(std::string_view name, std::string_view fenster,
                                                              bool lokal) const {
  auto it = tabelle_.find(name);
  if (it == tabelle_.end()) return std::nullopt;
  std::vector<Zulassung> passend;
  for (const auto& z : it->second)
    if (glob_passt(z.fenster_muster, fenster) && (lokal || !z.nur_lokal)) passend.push_back(z);
  if (passend.empty()) return std::nullopt;
  return passend;
}

bool Zugriffsliste::url_erlaubt(int bereich, std::string_view url) const {
  auto it = url_bereiche_.find(bereich);
  if (it == url_bereiche_.end()) return false;
  for (const auto& muster : it->second)
    if (glob_passt(muster, url)) return true;
  return false;
}

std::size_t Zugriffsliste::zugelassen_fuer(std::string_view fenster) const {
  std::size_t n = 0;
  for (const auto& [name, eintraege] : tabelle_)
    for (const auto& z : eintraege)
      if (glob_passt(z.fenster_muster, fenster)) {
        // Several matching entries still count the name once.
        ++n;
        break;
      }
  return n;
}

std::string acl_verweigert(std::string_view befehl) { return "Command " + std::string(befehl) + " not allowed by ACL"; }
std::string url_verweigert(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace kv::framework
