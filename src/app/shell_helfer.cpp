/*
 * Turns names, bytes and environment variables into values other modules can use, and passes
 * picked paths and notifications on to the framework. The environment helpers read through
 * umgebung on each call and keep nothing between calls, so a changed variable takes effect at the
 * next one. The path of a device file is built in two stages, first the data folder and then the
 * reduced id, and either stage can end without a result.
 */
#include "app/shell_helfer.hpp"

#include <array>
#include <cstdlib>
#include <vector>
#include <openssl/evp.h>

#include "basis/sprache.hpp"
#include "util/datei.hpp"
#include "util/hex.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv {

namespace {

// Has to stay constexpr, because the byte table in dateiname_sicher_anhaengen is filled from it at
// compile time. Control characters below 0x20 are caught by the default branch; 0x7F is let
// through.
constexpr bool ist_verboten(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c < 0x20;
  }
}

// Keeps unset (nullopt) apart from set but empty (""), a difference geraetename depends on.
std::optional<std::string> umgebung(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

void dateiname_sicher_anhaengen(std::string& aus, std::string_view name) {
  // A byte below 0x80 is a character of its own in UTF-8, never part of a
  // longer sequence, so the characters to replace are found byte by byte.
  static constexpr auto verboten = [] {
    // One entry for each value of a byte, so the lookup needs no range check. Entries from 0x80 up
    // stay false, which leaves the bytes of umlauts and emoji alone.
    std::array<bool, 256> t{};
    for (char32_t c = 0; c < 0x80; ++c) t[c] = ist_verboten(c);
    return t;
  }();
  // Marks where the new part begins. Replacing and trimming both stop here, so a folder already in
  // aus keeps its own slashes, dots and blanks.
  const std::size_t anfang = aus.size();
  aus.append(name);
  // The iterator is formed after append, which may move the buffer.
  for (auto i = aus.begin() + static_cast<std::ptrdiff_t>(anfang); i != aus.end(); ++i)
    if (verboten[static_cast<unsigned char>(*i)]) *i = '_';
  while (aus.size() > anfang && (aus.back() == '.' || aus.back() == ' ')) aus.pop_back();
}

std::string dateiname_sicher(std::string_view name) {
  std::string out;
  dateiname_sicher_anhaengen(out, name);
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> daten) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  // Sets laenge to the digest's real size, 32 bytes for SHA-256 and so 64 hex digits; the buffer
  // is larger, hence the span over laenge bytes only.
  EVP_Digest(daten.data(), daten.size(), digest, &laenge, EVP_sha256(), nullptr);
  return hex::kodieren(std::span<const std::uint8_t>(digest, laenge));
}

std::string sha256_hex(std::string_view daten) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(daten.data()), daten.size()));
}

std::string geraetename() {
  std::optional<std::string> kandidat;
  // The first variable that is set and valid UTF-8 wins, even when it is empty; an invalid one
  // passes the turn to the next.
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    auto v = umgebung(name);
    if (v && utf8::gueltig(*v)) {
      kandidat = *v;
      break;
    }
  }
  if (!kandidat) {
    auto text = datei::lesen("/etc/hostname");
    if (text && utf8::gueltig(*text)) {
      // The file usually ends in a line break, which must not get into the name.
      kandidat = std::string(leerraum::ascii_trimmen(*text));
    } else {
      kandidat = "Computer";
    }
  }
  // Catches an empty variable as well as a file holding nothing but white space.
  if (kandidat->empty()) kandidat = "Computer";
  return *kandidat + " (linux)";
}

std::optional<std::filesystem::path> datenordner_basis() {
  std::filesystem::path basis;
  // The XDG rule: an empty or relative XDG_DATA_HOME is ignored.
  if (auto v = umgebung("XDG_DATA_HOME"); v && std::filesystem::path(*v).is_absolute())
    basis = *v;
  else if (auto h = umgebung("HOME"))
    basis = std::filesystem::path(*h) / ".local/share";
  else if (auto a = umgebung("APPDATA"))
    basis = *a;
  else
    return std::nullopt;
  return basis / APP_KENNUNG;
}

std::optional<std::filesystem::path> datenordner_datei(std::string_view id) {
  auto ordner = datenordner_basis();
  if (!ordner) return std::nullopt;
  // Lowering comes first, so capitals are kept as small letters: "Mein PC: #1_a.b-c" becomes
  // "meinpc1_a.b-c". Separators are dropped, so an id can't add a folder level, but ids that
  // differ only in dropped characters share one file.
  const std::string klein = utf8::klein(id);
  std::string reduziert;
  for (char c : klein) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (ok) reduziert.push_back(c);
  }
  if (reduziert.empty()) return std::nullopt;
  return *ordner / ("geraet-" + reduziert);
}

std::expected<void, ApiFehler> gewaehlte_pfade_einloesen(framework::App& app, std::span<const std::string> pfade) {
  const std::vector<std::filesystem::path> als_pfade(pfade.begin(), pfade.end());
  if (!app.oeffnungspfade_einloesen(als_pfade))
    return std::unexpected(ApiFehler::other("Diese Datei wurde weder gewählt noch hineingezogen.",
                                            "This file was neither chosen nor dropped here."));
  return {};
}

std::expected<void, ApiFehler> benachrichtigung_senden(framework::App& app, std::string_view titel, std::string_view text) {
  auto r = app.benachrichtigung(titel, text);
  if (!r)
    return std::unexpected(ApiFehler::other(text_nach_sprache("Benachrichtigung fehlgeschlagen: ", "Notification failed: ") +
                                            r.error()));
  return {};
}

}  // namespace kv
