/*
 * Runs a text search over libetpan's stream and returns the UIDs found. imap_uids_suchen builds a
 * Suche, which writes the command with the text quoted or as a literal, then reads responses up to
 * the tagged end and puts the hits into the caller's set. Bytes read beyond that end go back to
 * libetpan last, so libetpan must not use the stream in between. The folder has to be selected
 * beforehand.
 */
#include "mail/imap_suche.hpp"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "mail/http_client.hpp"
#include "mail/imap_roh.hpp"
#include "mail/imap_verbindung.hpp"
#include "util/ascii.hpp"

namespace kv::mail {

namespace {

constexpr std::string_view kSuchTag = "kvsuche";
constexpr std::size_t kLiteralMinusGrenze = 4096;

bool ascii_text(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text begins with the word, in any case.
bool beginnt_gross(std::string_view text, std::string_view wort) {
  return text.size() >= wort.size() && ascii::gleich_ohne_fall(text.substr(0, wort.size()), wort);
}

// A quote or backslash gets a backslash before it: a"b becomes "a\"b". CR and LF must be gone
// already, since a quoted string can't hold them.
std::string zitiert(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The tagged end of the search.
struct SuchAbschluss {
  bool ok = false;
  bool badcharset = false;
  std::string text;
};

// "OK", "NO" or "BAD", an optional "[CODE ...]", the text.
std::optional<SuchAbschluss> abschluss_lesen(std::string_view rest) {
  SuchAbschluss a;
  if (beginnt_gross(rest, "OK")) {
    a.ok = true;
    rest.remove_prefix(2);
  } else if (beginnt_gross(rest, "NO") || beginnt_gross(rest, "BAD")) {
    // For "NO [BADCHARSET (UTF-8)] sorry" this drops "NO"; the steps below drop the space and the
    // bracket, set badcharset and leave "sorry".
    rest.remove_prefix(rest[0] == 'B' || rest[0] == 'b' ? 3 : 2);
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  if (!rest.empty() && rest[0] == '[') {
    a.badcharset = beginnt_gross(rest.substr(1), "BADCHARSET");
    // Without a closing bracket the whole rest is dropped and the text stays empty.
    const auto zu = rest.find(']');
    rest.remove_prefix(zu == std::string_view::npos ? rest.size() : zu + 1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  }
  a.text = std::string(rest);
  return a;
}

// The numbers of one "* SEARCH" response; none when it is malformed.
bool treffer_lesen(std::string_view zahlen, std::set<std::uint32_t>& menge) {
  // Each number needs a space before it, and a space at the end is accepted: " 4 9 " adds 4 and 9.
  // A number above 2^32-1 makes from_chars fail; those read before it stay in the set.
  while (!zahlen.empty()) {
    if (zahlen[0] != ' ') return false;
    zahlen.remove_prefix(1);
    if (zahlen.empty()) break;
    std::uint32_t uid = 0;
    auto [ende, fehler] = std::from_chars(zahlen.data(), zahlen.data() + zahlen.size(), uid);
    if (fehler != std::errc{} || ende == zahlen.data()) return false;
    menge.insert(uid);
    zahlen.remove_prefix(static_cast<std::size_t>(ende - zahlen.data()));
  }
  return true;
}

// One search on one session. The reader lives as long as the object, so a second senden reads on
// where the first one ended. Session and set are borrowed and must outlive it.
class Suche {
 public:
  Suche(ImapSitzung& s, std::set<std::uint32_t>& menge)
      : s_(s), m_(s.imap()->imap_stream), leser_(imap_roh_leser(m_)), menge_(menge) {}

  // The tagged end, or the libetpan code of what broke.
  std::expected<SuchAbschluss, int> senden(bool mit_charset, std::string_view text) {
    std::string befehl(kSuchTag);
    befehl.append(" UID SEARCH ").append(mit_charset ? "CHARSET UTF-8 " : "").append("TEXT ");
    if (ascii_text(text)) {
      befehl.append(zitiert(text)).append("\r\n");
      if (!imap_roh_schreiben(m_, befehl)) return std::unexpected(MAILIMAP_ERROR_STREAM);
      return bis_zum_abschluss(false);
    }
    const bool plus = mailimap_has_extension(s_.imap(), "LITERAL+") != 0;
    const bool minus = mailimap_has_extension(s_.imap(), "LITERAL-") != 0;
    const std::string kopf = imap_literal_kopf(text.size(), plus, minus);
    befehl.append(kopf).append("\r\n");
    const std::string literal = std::string(text) + "\r\n";
    // No continuation to wait for, so command and literal go out in one write.
    if (kopf.ends_with("+}")) {
      if (!imap_roh_schreiben(m_, befehl + literal)) return std::unexpected(MAILIMAP_ERROR_STREAM);
      return bis_zum_abschluss(false);
    }
    if (!imap_roh_schreiben(m_, befehl)) return std::unexpected(MAILIMAP_ERROR_STREAM);
    auto weiter = bis_zum_abschluss(true);
    // A tagged answer in place of "+" means the server isn't waiting for the literal, so it is not
    // sent and the answer goes to the caller.
    if (!weiter || weiter->ok == false || !fortsetzung_) return weiter;
    if (!imap_roh_schreiben(m_, literal)) return std::unexpected(MAILIMAP_ERROR_STREAM);
    return bis_zum_abschluss(false);
  }

  bool rest_zurueckgeben() { return imap_rest_zurueckgeben(m_, leser_); }

 private:
  // Responses up to the tagged end, or with `fortsetzung` up to the
  // server's "+" (then an OK without text stands for it).
  std::expected<SuchAbschluss, int> bis_zum_abschluss(bool fortsetzung) {
    fortsetzung_ = false;
    for (;;) {
      auto roh = leser_.naechste();
      if (!roh) return std::unexpected(roh.error().art == ImapLeseFehler::Art::Strom ? MAILIMAP_ERROR_STREAM
                                                                                   : MAILIMAP_ERROR_PARSE);
      const std::string_view z(roh->data(), roh->size());
      if (z.starts_with("+")) {
        if (!fortsetzung) return std::unexpected(MAILIMAP_ERROR_PARSE);
        fortsetzung_ = true;
        return SuchAbschluss{true, false, ""};
      }
      if (z.starts_with("* ")) {
        // "* SEARCH" has 8 characters, so "* SEARCH 4 9" passes " 4 9" on; the check of z[8] keeps
        // out longer words. Hits of several such responses add up.
        if (beginnt_gross(z.substr(2), "SEARCH") && (z.size() == 8 || z[8] == ' ') &&
            !treffer_lesen(z.substr(8), menge_))
          return std::unexpected(MAILIMAP_ERROR_PARSE);
        continue;
      }
      if (z.size() > kSuchTag.size() && z.starts_with(kSuchTag) && z[kSuchTag.size()] == ' ') {
        auto a = abschluss_lesen(z.substr(kSuchTag.size() + 1));
        if (!a) return std::unexpected(MAILIMAP_ERROR_PARSE);
        return std::move(*a);
      }
      return std::unexpected(MAILIMAP_ERROR_PARSE);
    }
  }

  ImapSitzung& s_;
  // Must stay declared before leser_, which the constructor builds from it.
  mailstream* m_;
  ImapAntwortLeser leser_;
  std::set<std::uint32_t>& menge_;
  bool fortsetzung_ = false;
};

}  // namespace

// With LITERAL- alone, 4096 bytes give "{4096+}" and 4097 give "{4097}".
std::string imap_literal_kopf(std::size_t n, bool literal_plus, bool literal_minus) {
  const bool sofort = literal_plus || (literal_minus && n <= kLiteralMinusGrenze);
  return "{" + std::to_string(n) + (sofort ? "+}" : "}");
}

std::expected<std::vector<std::uint32_t>, ApiFehler> imap_uids_suchen(ImapSitzung& s, std::string_view text) {
  auto fehler = [&](ImapClientFehler f) { return std::unexpected(imap_fehler("Suche fehlgeschlagen:", "Search failed:", std::move(f))); };
  if (!s.imap()->imap_stream) return fehler(s.fehler(MAILIMAP_ERROR_STREAM));
  std::set<std::uint32_t> menge;
  Suche suche(s, menge);
  const bool ascii = ascii_text(text);
  auto a = suche.senden(!ascii, text);
  if (a && !a->ok && a->badcharset && !ascii) {
    // Hits from the refused try must not mix with those of the second.
    menge.clear();
    a = suche.senden(false, text);
  }
  if (!a) return fehler(s.fehler(a.error()));
  if (!a->ok) return fehler({a->text.empty() ? std::string("command refused by the server") : a->text});
  if (!suche.rest_zurueckgeben()) return fehler(s.fehler(MAILIMAP_ERROR_PARSE));
  // The set is ascending, so reading it backwards puts the highest first: 4 and 9 come out as 9,
  // 4.
  return std::vector<std::uint32_t>(menge.rbegin(), menge.rend());
}

}  // namespace kv::mail
