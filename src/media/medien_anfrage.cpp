/*
 * Decides what a local media request may fetch and supplies the small conversions around it. A
 * target has the form "/m/<token>/<area>/<path>"; it is taken apart from left to right, and the
 * result is either a refusal with a status or a fetch order with the decoded path. For a HEAD
 * request the order asks for a single byte, and the total size can then be read from the
 * Content-Range of the answer.
 */
#include "media/medien_anfrage.hpp"

#include <utility>

#include "api/dateien.hpp"
#include "basis/sprache.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace kv::media {

namespace {

bool buchstabe_oder_ziffer(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

constexpr std::pair<std::string_view, std::string_view> TYPEN[] = {
    {"mp4", "video/mp4"},         {"m4v", "video/mp4"},          {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},  {"avi", "video/x-msvideo"},    {"wmv", "video/x-ms-wmv"},
    {"mpg", "video/mpeg"},        {"mpe", "video/mpeg"},         {"mpeg", "video/mpeg"},
    {"ts", "video/mp2t"},         {"mts", "video/mp2t"},         {"m2ts", "video/mp2t"},
    {"ogv", "video/ogg"},         {"3gp", "video/3gpp"},         {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},          {"m4b", "audio/mp4"},
    {"aac", "audio/aac"},         {"ogg", "audio/ogg"},          {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},        {"wav", "audio/wav"},          {"wma", "audio/x-ms-wma"},
    {"aif", "audio/aiff"},        {"aiff", "audio/aiff"},        {"flac", "audio/flac"},
    {"srt", "application/x-subrip"}, {"vtt", "text/vtt"},
};

// Used alike for a wrong token and for a malformed target, so the answer does not tell which it
// was.
const FehlerAntwort KEIN_ZUGANG{401, "Kein Zugang."};
const FehlerAntwort NICHT_ERLAUBT{403, "Nicht erlaubt."};

// Accepts tab and printable ASCII only. CR and LF, which would end a header line, make it false;
// an empty value passes.
bool range_weiterzugeben(std::string_view wert) {
  for (unsigned char b : wert)
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return false;
  return true;
}

}  // namespace

std::string pfad_kodieren(std::string_view pfad) {
  std::string out;
  out.reserve(pfad.size() * 3);
  for (unsigned char b : pfad) {
    // Slashes stay as separators, while other punctuation such as "-" or "." is encoded too: "a
    // b/c" becomes "a%20b/c".
    if (b == '/' || buchstabe_oder_ziffer(b))
      out.push_back(static_cast<char>(b));
    else
      hex::prozent_anhaengen(out, b);
  }
  return out;
}

std::string_view medien_typ(std::string_view pfad) {
  // Without a dot the whole text is looked up, so a bare "mp4" also gives video/mp4.
  const auto punkt = pfad.rfind('.');
  const std::string endung = ascii::klein(punkt == std::string_view::npos ? pfad : pfad.substr(punkt + 1));
  for (auto [e, typ] : TYPEN)
    if (e == endung) return typ;
  return "application/octet-stream";
}

bool token_gleich(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Seeding with the lengths is needed because the shorter text is padded with zeros below: "ab"
  // and "ab" plus a NUL byte differ only here (2 ^ 3 = 1).
  unsigned unterschied = static_cast<unsigned>(a.size() ^ b.size());
  // Runs over the longer length with no early exit, so the time taken does not show where the
  // first difference lies.
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    unterschied |= x ^ y;
  }
  return unterschied == 0;
}

std::variant<FehlerAntwort, Abruf> anfrage_pruefen(std::string_view methode, std::string_view ziel,
                                                   const std::optional<std::string>& range, std::string_view token,
                                                   bool archiv_erlaubt) {
  if (methode != "GET" && methode != "HEAD") return FehlerAntwort{405, "Nur GET/HEAD."};
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
  std::string_view pfad = ziel.substr(0, ziel.find('?'));
  if (!pfad.starts_with("/m/")) return KEIN_ZUGANG;
  pfad.remove_prefix(3);
  const auto token_ende = pfad.find('/');
  if (token_ende == std::string_view::npos || !token_gleich(pfad.substr(0, token_ende), token)) return KEIN_ZUGANG;
  pfad.remove_prefix(token_ende + 1);
  const auto bereich_ende = pfad.find('/');
  if (bereich_ende == std::string_view::npos) return KEIN_ZUGANG;
  const std::string bereich(pfad.substr(0, bereich_ende));
  // Decoding comes after token and area are split off, so an encoded slash cannot shift their
  // borders. The UTF-8 and NUL checks must follow it, as "%00" becomes a NUL byte only here.
  std::string rest = hex::prozent_dekodieren(pfad.substr(bereich_ende + 1));
  if (!utf8::gueltig(rest)) return KEIN_ZUGANG;
  const auto erstes = rest.find_first_not_of('/');
  // Reduces leading slashes to one: "//Fotos/a" becomes "/Fotos/a", and an empty rest becomes "/".
  std::string aufgeloest = "/" + (erstes == std::string::npos ? std::string() : rest.substr(erstes));
  if (aufgeloest.find('\0') != std::string::npos) return KEIN_ZUGANG;

  if (bereich == "perso") {
    if (!api::nur_persoenlich(aufgeloest)) return NICHT_ERLAUBT;
  } else if (bereich == "archiv") {
    // The archive needs both the caller's permission flag and a path that passes the area check.
    if (!archiv_erlaubt || !api::bereich_pfad(aufgeloest)) return NICHT_ERLAUBT;
  } else {
    return NICHT_ERLAUBT;
  }

  Abruf abruf{bereich, std::move(aufgeloest), std::nullopt, methode == "HEAD"};
  // HEAD ignores the client's own range. For other requests a range with unsuitable bytes is
  // dropped, not refused, and the fetch goes ahead without one.
  if (abruf.nur_kopf)
    abruf.range = "bytes=0-0";
  else if (range && range_weiterzugeben(*range))
    abruf.range = *range;
  return abruf;
}

std::optional<std::uint64_t> kopf_laenge(const std::optional<std::string>& content_range,
                                         std::optional<std::uint64_t> laenge) {
  if (content_range && range_weiterzugeben(*content_range)) {
    const auto strich = content_range->rfind('/');
    std::string_view zahl = strich == std::string::npos ? std::string_view() : std::string_view(*content_range).substr(strich + 1);
    if (zahl.starts_with('+')) zahl.remove_prefix(1);
    std::uint64_t n = 0;
    // UINT64_MAX has 20 digits, so anything longer is rejected.
    bool gut = !zahl.empty() && zahl.size() <= 20;
    for (char c : zahl) {
      if (c < '0' || c > '9') {
        gut = false;
        break;
      }
      const std::uint64_t ziffer = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, as the product would wrap. With n = 1844674407370955161 a final
      // 5 still fits and gives UINT64_MAX, but a 6 is rejected.
      if (n > (UINT64_MAX - ziffer) / 10) {
        gut = false;
        break;
      }
      n = n * 10 + ziffer;
    }
    if (gut) return n;
  }
  return laenge;
}

std::string status_text(long status) {
  return text_nach_sprache("Server antwortet mit ", "Server responds with ") + std::to_string(status) + ".";
}

}  // namespace kv::media
