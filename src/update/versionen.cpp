// Version texts, checksum lists, installer messages and release dates.
#include <cstdio>
#include <vector>

#include "basis/sprache.hpp"
#include "update/update.hpp"
#include "util/ascii.hpp"
#include "util/leerraum.hpp"

namespace kv::update {

namespace {

// Reads the leading digits and stops at the first other character: "70-rc1" gives 70, while "x5"
// and an empty piece give 0. A number too large for 64 bits gives 0 as a whole, not its leading
// digits.
std::uint64_t stueck_zahl(std::string_view s) {
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    auto z = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently: n * 10 + z fits
    // exactly when n is at most (UINT64_MAX - z) / 10.
    if (n > (UINT64_MAX - z) / 10) return 0;
    n = n * 10 + z;
  }
  return n;
}

bool ist_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Never fails: parts that are missing or don't start with a digit count as 0, so "0.50" equals
// 0.50.0. A fourth part is ignored. Only a lower-case v is dropped, so "V9" reads as 0.0.0.
Version version_lesen(std::string_view text) {
  text = leerraum::ascii_trimmen(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::uint64_t teile[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    auto punkt = text.find('.');
    teile[i] = stueck_zahl(text.substr(0, punkt));
    if (punkt == std::string_view::npos) break;
    text.remove_prefix(punkt + 1);
  }
  return {teile[0], teile[1], teile[2]};
}

// The first part that differs decides, so 0.50.69 is lower than 0.51.0. Equal versions are not
// lower.
bool niedriger(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  return a.patch < b.patch;
}

// The first line with a well-formed sum for exactly this name wins. A line with the right name but
// a bad sum is skipped, and the search goes on below it. Words after the second are ignored.
std::expected<std::string, ApiFehler> pruefsummen_lesen(std::string_view liste, std::string_view datei) {
  while (!liste.empty()) {
    auto e = liste.find('\n');
    std::string_view zeile = liste.substr(0, e);
    // Without the test for npos, e + 1 would wrap to 0 on a last line without a newline, and the
    // loop would never end.
    liste.remove_prefix(e == std::string_view::npos ? liste.size() : e + 1);
    std::vector<std::string_view> woerter;
    for (std::size_t i = 0; i < zeile.size();) {
      while (i < zeile.size() && leerraum::ascii(zeile[i])) ++i;
      std::size_t a = i;
      while (i < zeile.size() && !leerraum::ascii(zeile[i])) ++i;
      if (i > a) woerter.push_back(zeile.substr(a, i - a));
    }
    if (woerter.size() < 2 || woerter[1] != datei || woerter[0].size() != 64) continue;
    bool hex = true;
    for (char c : woerter[0]) hex = hex && ist_hex(c);
    if (!hex) continue;
    // Only hexadecimal digits here, so this lowers A-F.
    return ascii::klein(woerter[0]);
  }
  return std::unexpected(ApiFehler::other("Prüfsumme für das Paket fehlt auf dem Server.",
                                          "The package checksum is missing on the server."));
}

// Each line that isn't blank replaces the one before, so blank lines at the end don't hide the
// last message. Text with nothing but blanks gives no value.
std::optional<std::string> letzte_fehlerzeile(std::string_view text) {
  std::optional<std::string> letzte;
  while (!text.empty()) {
    auto e = text.find('\n');
    auto z = leerraum::ascii_trimmen(text.substr(0, e));
    if (!z.empty()) letzte = std::string(z);
    text.remove_prefix(e == std::string_view::npos ? text.size() : e + 1);
  }
  return letzte;
}

std::optional<std::string> datum_text(std::string_view t) {
  // Reads exactly n digits at pos. A text that ends too early gives no value, so callers need no
  // length check of their own.
  auto ziffern = [&](std::size_t pos, std::size_t n) -> std::optional<int> {
    if (pos + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // YYYY-MM-DD[Tt ]HH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  auto jahr = ziffern(0, 4), monat = ziffern(5, 2), tag = ziffern(8, 2);
  auto stunde = ziffern(11, 2), minute = ziffern(14, 2), sekunde = ziffern(17, 2);
  // The tests for missing values must come first: once sekunde has a value, the text has at least
  // 19 characters, and the separators can be indexed.
  if (!jahr || !monat || !tag || !stunde || !minute || !sekunde || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  if (*monat < 1 || *monat > 12 || *tag < 1 || *tag > 31 || *stunde > 23 || *minute > 59 || *sekunde > 60)
    return std::nullopt;
  std::size_t pos = 19;
  // Kept as text, so any number of digits survives unrounded. "250" becomes "25"; "000" and a
  // missing fraction both become "0".
  std::string bruch;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') bruch.push_back(t[pos++]);
    if (bruch.empty()) return std::nullopt;
  }
  while (bruch.size() > 1 && bruch.back() == '0') bruch.pop_back();
  if (bruch.empty()) bruch.push_back('0');
  char zeichen = '+';
  int zh = 0, zm = 0;
  // Z keeps the +00:00 set above. Either form of zone must end the text, so anything after it is
  // refused.
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z') && pos + 1 == t.size()) {
  } else if (pos + 6 == t.size() && (t[pos] == '+' || t[pos] == '-') && t[pos + 3] == ':') {
    zeichen = t[pos];
    auto h = ziffern(pos + 1, 2), m = ziffern(pos + 4, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    zh = *h;
    zm = *m;
  } else {
    return std::nullopt;
  }
  char puffer[96];
  std::snprintf(puffer, sizeof puffer, "%04d-%02d-%02d %d:%02d:%02d.", *jahr, *monat, *tag, *stunde, *minute, *sekunde);
  char zone[48];
  std::snprintf(zone, sizeof zone, " %c%02d:%02d:00", zeichen, zh, zm);
  return std::string(puffer) + bruch + zone;
}

}  // namespace kv::update
