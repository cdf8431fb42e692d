/*
 * Holds the rules and text forms the container operations share: which names are allowed, how
 * locks and markers are written as JSON and read back, how times are printed and parsed, and which
 * ciphers and hashes can be chosen. Reading is strict and does not throw on malformed text: a bad
 * lock or time gives no value, a bad marker gives an empty one. A lock's age is judged from its
 * time text, so lock_beurteilen depends on zeit_lesen. The functions keep no state between calls.
 */
#include "veracrypt/modell.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>

#include "basis/sprache.hpp"
#include "util/utf8.hpp"

namespace kv::veracrypt {

namespace {

// Goes by Unicode properties, so "ü" passes and so does a numeric sign such as "½". Dots and
// slashes fail, which keeps a name from adding a suffix or a path step.
bool erlaubtes_zeichen(char32_t c) {
  if (c == U' ' || c == U'-' || c == U'_') return true;
  const auto z = static_cast<UChar32>(c);
  return u_hasBinaryProperty(z, UCHAR_ALPHABETIC) || u_getIntPropertyValue(z, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

ApiFehler name_fehler() {
  return ApiFehler::other("Name: 1–40 Zeichen, nur Buchstaben, Ziffern, Leerzeichen, - und _.",
                          "Name: 1–40 characters, only letters, digits, spaces, - and _.");
}

}  // namespace

// The limit counts characters, not bytes: 40 times "ü" is 80 bytes and passes. The UTF-8 test must
// come before the loop, which steps by the decoded length.
std::expected<void, ApiFehler> container_name_pruefen(std::string_view name) {
  if (name.empty() || !utf8::gueltig(name) || name.front() == ' ' || name.back() == ' ')
    return std::unexpected(name_fehler());
  std::size_t anzahl = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto z = utf8::lesen(name, i);
    if (!erlaubtes_zeichen(z.wert) || ++anzahl > 40) return std::unexpected(name_fehler());
    i += z.laenge;
  }
  return {};
}

// "a.hc" gives "a", while "a.hc.lock" and a bare ".hc" give nothing. A file whose name breaks the
// naming rule, such as "a.b.hc", is no container either.
std::optional<std::string> container_name_von(const api::DirEntry& e) {
  if (e.isDir || e.name.size() < 3 || !e.name.ends_with(".hc") || e.name.starts_with('.')) return std::nullopt;
  std::string name = e.name.substr(0, e.name.size() - 3);
  if (!container_name_pruefen(name)) return std::nullopt;
  return name;
}

nlohmann::ordered_json lock_objekt(const LockInfo& l) {
  nlohmann::ordered_json j;
  j["geraet"] = l.geraet;
  j["benutzer"] = l.benutzer;
  j["zeit"] = l.zeit;
  return j;
}

std::string lock_json(const LockInfo& l) { return lock_objekt(l).dump(); }

// All three fields must be present as strings, otherwise the whole lock is refused; further keys
// are ignored.
std::optional<LockInfo> lock_parsen(std::string_view text) {
  // With exceptions switched off, malformed text yields a discarded value, which then fails the
  // object test.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  LockInfo l;
  for (auto [key, feld] : {std::pair{"geraet", &l.geraet}, {"benutzer", &l.benutzer}, {"zeit", &l.zeit}}) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    *feld = it->get<std::string>();
  }
  return l;
}

std::string zeit_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(t);
  // Rounds towards the past, so the fraction stays positive before 1970 too: -0.5 s becomes second
  // -1 plus 500,000,000 ns.
  const auto s = floor<seconds>(ns);
  auto bruch = static_cast<std::uint64_t>((ns - s).count());
  const auto tag = floor<days>(s);
  const year_month_day d{tag};
  const hh_mm_ss uhr{s - tag};
  char puffer[40];
  std::snprintf(puffer, sizeof puffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(uhr.hours().count()),
                static_cast<int>(uhr.minutes().count()), static_cast<int>(uhr.seconds().count()));
  std::string text = puffer;
  if (bruch != 0) {
    std::snprintf(puffer, sizeof puffer, "%09llu", static_cast<unsigned long long>(bruch));
    std::string ziffern = puffer;
    // Drops trailing zeros in groups of three, leaving 3, 6 or 9 digits: 1,500,000 ns is
    // "001500000" and ends as ".001500".
    std::size_t laenge = 9;
    while (laenge > 3 && ziffern.compare(laenge - 3, 3, "000") == 0) laenge -= 3;
    text += "." + ziffern.substr(0, laenge);
  }
  return text + "+00:00";
}

namespace {

// Reads `n` digits at `i` as a number.
std::optional<int> ziffern(std::string_view t, std::size_t i, std::size_t n) {
  // This bounds test is what lets zeit_lesen ask for fixed positions in a text of any length.
  if (i + n > t.size()) return std::nullopt;
  int wert = 0;
  for (std::size_t k = i; k < i + n; ++k) {
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
    wert = wert * 10 + (t[k] - '0');
  }
  return wert;
}

}  // namespace

// Accepts a full date and time with an optional fraction and a required zone, either Z or ±hh:mm,
// and returns it in UTC. Anything left over at the end refuses the text.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> zeit_lesen(std::string_view t) {
  using namespace std::chrono;
  auto jahr = ziffern(t, 0, 4), monat = ziffern(t, 5, 2), tag = ziffern(t, 8, 2);
  auto stunde = ziffern(t, 11, 2), minute = ziffern(t, 14, 2), sekunde = ziffern(t, 17, 2);
  // The separators are looked at only once all numbers were read; the seconds reach to position
  // 18, so the indexes up to 16 exist.
  if (!jahr || !monat || !tag || !stunde || !minute || !sekunde || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  const year_month_day datum{year(*jahr), month(static_cast<unsigned>(*monat)), day(static_cast<unsigned>(*tag))};
  // Second 60 is let through for leap seconds and runs into the next minute when added.
  if (!datum.ok() || *stunde > 23 || *minute > 59 || *sekunde > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t bruch_ns = 0;
  if (i < t.size() && t[i] == '.') {
    std::size_t anfang = ++i;
    // The first digit is worth 100,000,000 ns, so ".25" gives 250,000,000. After nine digits the
    // weight is 0 and further ones are skipped without effect.
    std::int64_t stelle = 100'000'000;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      bruch_ns += (t[i] - '0') * stelle;
      stelle /= 10;
      ++i;
    }
    if (i == anfang) return std::nullopt;
  }
  if (i >= t.size()) return std::nullopt;
  minutes versatz{0};
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else if (t[i] == '+' || t[i] == '-') {
    auto vh = ziffern(t, i + 1, 2), vm = ziffern(t, i + 4, 2);
    if (!vh || !vm || i + 3 >= t.size() || t[i + 3] != ':' || *vh > 23 || *vm > 59) return std::nullopt;
    versatz = hours(*vh) + minutes(*vm);
    if (t[i] == '-') versatz = -versatz;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  const auto lokal = sys_days(datum) + hours(*stunde) + minutes(*minute) + seconds(*sekunde) + nanoseconds(bruch_ns);
  // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00 at +02:00 is
  // 10:00 UTC.
  return lokal - versatz;
}

// A lock of this device is its own whatever its age or time text. For others an unreadable time
// counts as outdated, and a time in the future gives a negative age and stays active.
LockStand lock_beurteilen(const LockInfo& l, std::string_view geraet, std::chrono::system_clock::time_point jetzt) {
  if (l.geraet == geraet) return LockStand::Eigen;
  const auto zeit = zeit_lesen(l.zeit);
  if (!zeit) return LockStand::Veraltet;
  const auto alter = std::chrono::duration_cast<std::chrono::seconds>(jetzt - *zeit).count();
  // The age is cut to whole seconds, so a lock is active up to just under 24 hours and outdated
  // from 86,400 s on.
  return alter <= 86'399 ? LockStand::Aktiv : LockStand::Veraltet;
}

std::string marker_json(const Marker& m) {
  nlohmann::ordered_json j;
  j["remote_size"] = m.remote_size;
  j["remote_mtime"] = m.remote_mtime ? nlohmann::ordered_json(*m.remote_mtime) : nlohmann::ordered_json(nullptr);
  j["sha"] = m.sha;
  return j.dump();
}

Marker marker_parsen(std::string_view text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return {};
  auto groesse = j.find("remote_size");
  auto sha = j.find("sha");
  // A negative or fractional size is not an unsigned number and empties the whole marker.
  if (groesse == j.end() || !groesse->is_number_unsigned() || sha == j.end() || !sha->is_string()) return {};
  Marker m{groesse->get<std::uint64_t>(), std::nullopt, sha->get<std::string>()};
  // A missing or null time is allowed and stays unset, but any other type that is not a string
  // discards the marker.
  if (auto zeit = j.find("remote_mtime"); zeit != j.end()) {
    if (zeit->is_string())
      m.remote_mtime = zeit->get<std::string>();
    else if (!zeit->is_null())
      return {};
  }
  return m;
}

namespace {

constexpr std::array<Verfahren, 9> VERSCHLUESSELUNGEN{{
    {"aes", "AES", "AES"},
    {"serpent", "Serpent", "Serpent"},
    {"twofish", "Twofish", "Twofish"},
    {"camellia", "Camellia", "Camellia"},
    {"aes-twofish", "AES-Twofish", "AES-Twofish"},
    {"aes-twofish-serpent", "AES-Twofish-Serpent", "AES-Twofish-Serpent"},
    {"serpent-aes", "Serpent-AES", "Serpent-AES"},
    {"serpent-twofish-aes", "Serpent-Twofish-AES", "Serpent-Twofish-AES"},
    {"twofish-serpent", "Twofish-Serpent", "Twofish-Serpent"},
}};

constexpr std::array<Verfahren, 4> HASHES{{
    {"sha512", "SHA-512", "sha512"},
    {"sha256", "SHA-256", "sha256"},
    {"whirlpool", "Whirlpool", "whirlpool"},
    {"blake2s", "BLAKE2s-256", "blake2s"},
}};

}  // namespace

// The match is exact, case included. The returned view points into the constant tables, so it
// stays valid without a copy.
std::expected<std::string_view, ApiFehler> tabelle_nachschlagen(Tabelle t, std::string_view schluessel) {
  // Generic because the two tables differ in length and are therefore different types.
  auto suchen = [&](const auto& zeilen) -> std::optional<std::string_view> {
    for (const auto& z : zeilen)
      if (z.schluessel == schluessel) return z.werkzeug;
    return std::nullopt;
  };
  auto gefunden = t == Tabelle::Verschluesselung ? suchen(VERSCHLUESSELUNGEN) : suchen(HASHES);
  if (gefunden) return *gefunden;
  return std::unexpected(t == Tabelle::Verschluesselung
                             ? ApiFehler::other("Unbekannte Verschlüsselung.", "Unknown encryption.")
                             : ApiFehler::other("Unbekannte Hash-Funktion.", "Unknown hash function."));
}

}  // namespace kv::veracrypt
