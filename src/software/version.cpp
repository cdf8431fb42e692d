/*
 * Turns version texts into lists of numbers and compares those lists, and matches names against
 * "*" patterns in a separate function. Neither part keeps any state.
 */
#include "util/ergebnis.hpp"
#include "software/version.hpp"

#include <limits>

#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::software {

// "v1.2-rc3 (x64)" is cut to "1.2-rc3" and gives 1, 2, 0, as "rc3" has no leading digit.
std::vector<std::uint64_t> version_zerlegen(std::string_view text) {
  text = leerraum::unicode_trimmen(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::size_t ende = 0;
  while (ende < text.size()) {
    const auto z = utf8::lesen(text, ende);
    // Bytes that aren't valid UTF-8 can't count as white space; they are stepped over by their
    // length.
    if (z.wert == '(' || (z.gueltig && leerraum::unicode(z.wert))) break;
    ende += z.laenge;
  }
  text = text.substr(0, ende);
  std::vector<std::uint64_t> zahlen;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others; an empty text
  // thus gives a single 0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.' && text[i] != '-' && text[i] != '_') continue;
    std::uint64_t n = 0;
    bool zu_gross = false;
    for (std::size_t j = start; j < i && text[j] >= '0' && text[j] <= '9'; ++j) {
      const auto d = static_cast<std::uint64_t>(text[j] - '0');
      // Tests before multiplying whether n * 10 + d would pass the maximum. n may wrap afterwards,
      // but the flag stays set and the piece becomes 0.
      if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) zu_gross = true;
      n = n * 10 + d;
    }
    zahlen.push_back(zu_gross ? 0 : n);
    start = i + 1;
  }
  return zahlen;
}

int versionen_vergleichen(std::string_view a, std::string_view b) {
  const auto x = version_zerlegen(a), y = version_zerlegen(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

bool platzhalter_passt(std::u32string_view muster, std::u32string_view name) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t m = 0, n = 0, stern = std::u32string_view::npos, zurueck = 0;
  while (n < name.size()) {
    if (m < muster.size() && muster[m] == U'*') {
      stern = m++;
      zurueck = n;
    } else if (m < muster.size() && muster[m] == name[n]) {
      ++m;
      ++n;
    } else if (stern != std::u32string_view::npos) {
      // Lets the last star take one more character and retries behind it. "*ab" on "aab" fails at
      // the second "a", restarts there and matches.
      m = stern + 1;
      n = ++zurueck;
    } else {
      return false;
    }
  }
  while (m < muster.size() && muster[m] == U'*') ++m;
  return m == muster.size();
}

}  // namespace kv::software
