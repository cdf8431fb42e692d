/*
 * Parses absolute URLs into normalized parts, writes them back as text, and derives origin and
 * effective port from them. Parsing fixes the scheme first, because the later encoding, slash and
 * host rules depend on it, then takes off fragment and query before authority and path. A separate
 * group decodes and encodes form data, wiping its buffers after walking through the pairs.
 */
#include "util/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <openssl/crypto.h>

#include "util/hex.hpp"

namespace kv::url {

namespace {

bool ist_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }
char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 6> SPEZIELL = {"http", "https", "ws", "wss", "ftp", "file"};

// An empty result means no default port, which holds for "file" as well as for unknown schemes.
std::string_view standard_port(std::string_view schema) {
  if (schema == "http" || schema == "ws") return "80";
  if (schema == "https" || schema == "wss") return "443";
  if (schema == "ftp") return "21";
  return "";
}

// Percent-encodes control characters, non-ASCII bytes and the extra characters given.
std::string kodieren(std::string_view s, std::string_view extra, bool leerzeichen = true) {
  std::string out;
  for (unsigned char c : s) {
    // A "%" is encoded only if listed in `extra`; the sets passed here leave it out, so existing
    // escapes are not encoded twice.
    if (c < 0x20 || (c == 0x20 && leerzeichen) || c >= 0x7F || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      hex::prozent_anhaengen(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// User information, host and port of an authority ("user@host:port"). The
// port must be digits up to 65535; the scheme's default port is dropped.
bool autoritaet_lesen(std::string_view autoritaet, Url& u) {
  u.hat_autoritaet = true;
  // The last "@" separates the user part, so in "a@b@host" the host is "host" and the earlier "@"
  // gets percent-encoded.
  if (auto at = autoritaet.rfind('@'); at != std::string_view::npos) {
    u.benutzer = kodieren(autoritaet.substr(0, at), " \"#<>?`{}/;=@[\\]^|");
    autoritaet = autoritaet.substr(at + 1);
  }
  std::string_view host = autoritaet, port;
  // In a bracketed host the search for the port's colon starts at the "]", so "[::1]:8080" splits
  // into "[::1]" and "8080". A missing "]" gives npos and refuses the authority.
  const std::size_t klammer = autoritaet.starts_with('[') ? autoritaet.find(']') : 0;
  if (klammer == std::string_view::npos) return false;
  if (auto doppel = autoritaet.find(':', klammer); doppel != std::string_view::npos) {
    host = autoritaet.substr(0, doppel);
    port = autoritaet.substr(doppel + 1);
  }
  if (!std::all_of(port.begin(), port.end(), ist_ziffer)) return false;
  std::uint32_t zahl = 0;
  // Checking after each digit keeps the number small, so a long run of digits cannot overflow it.
  for (char c : port)
    if ((zahl = zahl * 10 + static_cast<std::uint32_t>(c - '0')) > 65535) return false;
  // Comparing the converted number also catches leading zeros: "0443" with https becomes 443 and
  // is dropped. "host:" with nothing after the colon leaves the port empty.
  if (!port.empty() && std::to_string(zahl) != standard_port(u.schema)) u.port = std::to_string(zahl);
  if (host.empty()) {
    // An empty host cannot carry user information or a port; whether it is acceptable at all
    // depends on the scheme and is decided by the caller.
    if (!u.benutzer.empty() || !port.empty()) return false;
    u.host_art = HostArt::Leer;
    return true;
  }
  auto h = host_parsen(host, u.speziell());
  if (!h) return false;
  // For "file", localhost and an empty host mean the same and get one form.
  if (u.schema == "file" && h->text == "localhost") h = Host{HostArt::Leer, ""};
  u.host = std::move(h->text);
  u.host_art = h->art;
  return true;
}

bool einzelpunkt(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool doppelpunkt(std::string_view s) {
  // The spellings range from ".." with 2 characters to "%2e%2e" with 6; the mixed ones, ".%2e" and
  // "%2e.", have 4.
  if (s.size() < 2 || s.size() > 6) return false;
  if (s.starts_with('.')) return einzelpunkt(s.substr(1));
  return s.size() >= 4 && einzelpunkt(s.substr(0, 3)) && einzelpunkt(s.substr(3));
}

// Resolves the "." and ".." segments of a path that starts with "/"; a
// trailing one leaves the path ending in "/".
std::string punkte_aufloesen(std::string_view pfad) {
  std::vector<std::string_view> teile;
  std::string_view rest = pfad.substr(1);
  for (bool weiter = true; weiter;) {
    const auto s = rest.find('/');
    const std::string_view seg = rest.substr(0, s);
    weiter = s != std::string_view::npos;
    rest = weiter ? rest.substr(s + 1) : std::string_view();
    if (doppelpunkt(seg)) {
      // A ".." at the root has nothing to remove and is dropped. "/a/b/../c" becomes "/a/c"; in
      // "/a/.." the "a" goes and the empty segment pushed next gives "/".
      if (!teile.empty()) teile.pop_back();
      if (!weiter) teile.push_back("");
    } else if (einzelpunkt(seg)) {
      if (!weiter) teile.push_back("");
    } else {
      teile.push_back(seg);
    }
  }
  std::string out;
  for (auto t : teile) (out += '/') += t;
  return out.empty() ? "/" : out;
}

}  // namespace

bool Url::speziell() const { return std::find(SPEZIELL.begin(), SPEZIELL.end(), schema) != SPEZIELL.end(); }

std::string Url::text() const {
  std::string out = schema + ":";
  if (hat_autoritaet) {
    out += "//";
    if (!benutzer.empty()) out += benutzer + "@";
    out += host;
    if (!port.empty()) out += ":" + port;
  }
  out += pfad;
  // A query or fragment that is present but empty keeps its "?" or "#", so it stays distinct from
  // an absent one.
  if (abfrage) out += "?" + *abfrage;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parsen(std::string_view eingabe) {
  auto leer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!eingabe.empty() && leer(eingabe.front())) eingabe.remove_prefix(1);
  while (!eingabe.empty() && leer(eingabe.back())) eingabe.remove_suffix(1);
  std::string s;
  // Tabs and line breaks are removed even inside the text, before anything is split, so they
  // cannot separate parts.
  for (char c : eingabe)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);

  // Scheme.
  std::size_t i = 0;
  if (s.empty() || !ist_alpha(s[0])) return std::nullopt;
  while (i < s.size() && (ist_alpha(s[i]) || ist_ziffer(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // Without a scheme and its colon the text is refused; relative references are not resolved here.
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  Url u;
  for (std::size_t k = 0; k < i; ++k) u.schema.push_back(klein(s[k]));
  std::string_view rest = std::string_view(s).substr(i + 1);

  // Fragment and query come off the end first.
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    // Cutting at "#" before looking for "?" makes "b?c" in "a#b?c" part of the fragment rather
    // than a query.
    u.fragment = kodieren(rest.substr(h + 1), " \"<>`");
    rest = rest.substr(0, h);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    // The apostrophe is encoded only for the special schemes, which requires the scheme to be set
    // by now.
    u.abfrage = kodieren(rest.substr(q + 1), u.speziell() ? " \"#<>'" : " \"#<>");
    rest = rest.substr(0, q);
  }

  if (u.speziell()) {
    std::string r(rest);
    // Special schemes treat a backslash as a slash. Query and fragment are already cut off and
    // keep theirs.
    std::replace(r.begin(), r.end(), '\\', '/');
    std::size_t p = 0;
    while (p < r.size() && r[p] == '/') ++p;
    if (u.schema == "file") {
      // Only "file://" starts a host ("file:///x" has an empty one); fewer
      // slashes begin the path.
      if (p < 2) r = "///" + r.substr(p);
      // Skips exactly two slashes, so the authority ends at the third. "file:/x" was rewritten to
      // "///x" above, giving an empty host and the path "/x".
      p = 2;
    }
    const std::size_t ende = r.find('/', p);
    const std::string autoritaet = r.substr(p, ende == std::string::npos ? std::string::npos : ende - p);
    if (!autoritaet_lesen(autoritaet, u)) return std::nullopt;
    if (u.host_art == HostArt::Leer && u.schema != "file") return std::nullopt;
    const std::string pfad = ende == std::string::npos ? "" : r.substr(ende);
    // Encoding leaves dots and existing escapes alone, so the dot segments are still recognised
    // afterwards.
    u.pfad = pfad.empty() ? "/" : punkte_aufloesen(kodieren(pfad, " \"#<>?`{}"));
    return u;
  }

  // Other schemes with an authority keep backslashes as they are, may have an empty host, and may
  // end up with an empty path.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t ende = rest.find('/');
    if (!autoritaet_lesen(rest.substr(0, ende), u)) return std::nullopt;
    u.pfad = ende == std::string_view::npos ? "" : punkte_aufloesen(kodieren(rest.substr(ende), " \"#<>?`{}"));
    return u;
  }
  // Opaque path (mailto:, tel:, data:, about:, blob: ...).
  u.pfad = kodieren(rest, "", false);
  return u;
}

std::string ursprung(const Url& u) {
  if (u.schema == "blob") {
    const auto innen = parsen(u.pfad);
    // Only an http or https address inside a blob passes on its origin, so the recursion goes one
    // level deep at most.
    return innen && (innen->schema == "http" || innen->schema == "https") ? ursprung(*innen) : "null";
  }
  if (!u.speziell() || u.schema == "file") return "null";
  return u.schema + "://" + u.host + (u.port.empty() ? "" : ":" + u.port);
}

std::optional<std::uint16_t> wirksamer_port(const Url& u) {
  const std::string_view p = u.port.empty() ? standard_port(u.schema) : std::string_view(u.port);
  if (p.empty()) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : p) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  // The cast loses nothing for a parsed URL, since parsing refuses ports above 65535.
  return static_cast<std::uint16_t>(n);
}

namespace {

// Decodes one side of a pair into out (cleared first).
void formular_dekodieren(std::string& out, std::string_view teil) {
  out.clear();
  for (std::size_t i = 0; i < teil.size(); ++i) {
    std::size_t bis = i;
    while (bis < teil.size() && teil[bis] != '+' && teil[bis] != '%') ++bis;
    out.append(teil.substr(i, bis - i));  // a run without escapes as it stands
    // Jumps to the next "+" or "%"; a run that reaches the end finishes the text.
    if ((i = bis) == teil.size()) break;
    const char c = teil[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < teil.size() && hex::ziffer_wert(teil[i + 1]) >= 0 &&
               hex::ziffer_wert(teil[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". A "%" without two hex digits after it is kept
      // literally.
      out.push_back(static_cast<char>(hex::ziffer_wert(teil[i + 1]) * 16 + hex::ziffer_wert(teil[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

void wischen(std::string& s) {
  // Wipes the whole capacity, because a longer earlier value may have left bytes beyond the
  // current size.
  OPENSSL_cleanse(s.data(), s.capacity());
  s.clear();
}

}  // namespace

std::string formular_text(std::string_view text) {
  std::string out;
  formular_dekodieren(out, text);
  return out;
}

void formular_paare(std::string_view abfrage,
                    const std::function<void(std::string_view name, std::string_view wert)>& fn) {
  std::string name, wert;
  // Decoding never lengthens a text, so this room suffices for every pair and no reallocation
  // leaves an unwiped copy behind.
  name.reserve(abfrage.size());
  wert.reserve(abfrage.size());
  while (!abfrage.empty()) {
    const auto und = abfrage.find('&');
    const std::string_view paar = abfrage.substr(0, und);
    abfrage = und == std::string_view::npos ? std::string_view() : abfrage.substr(und + 1);
    // Empty pairs, as in "a&&b", are skipped, whereas "=x" is reported with an empty name.
    if (paar.empty()) continue;
    const auto gleich = paar.find('=');
    // Only the first "=" splits, so "a=b=c" gives the value "b=c"; a pair without one gets an
    // empty value.
    formular_dekodieren(name, paar.substr(0, gleich));
    formular_dekodieren(wert, gleich == std::string_view::npos ? std::string_view() : paar.substr(gleich + 1));
    // Both views point into buffers that the next pair overwrites and the end wipes, so the
    // callback must copy what it wants to keep.
    fn(name, wert);
  }
  wischen(name);
  wischen(wert);
}

void formular_kodieren(std::string& out, std::string_view text) {
  // Works byte by byte, so a multi-byte character becomes several escapes. A literal "+" is
  // escaped, which keeps it distinct from an encoded space.
  for (unsigned char c : text) {
    if (ist_alpha(static_cast<char>(c)) || ist_ziffer(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' ||
        c == '_')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      hex::prozent_anhaengen(out, c);
  }
}

}  // namespace kv::url
