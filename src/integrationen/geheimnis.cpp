/*
 * Turns session and token records into compact JSON and back. Writing runs one set of templates
 * over two sinks, first to count bytes and then to append them, so the text lands in a buffer of
 * its final size. Reading parses strictly, checks that the top level is an object, copies the
 * fields into a record and wipes the parsed tree. The first error ends the reading, names the
 * record it arose in and leaves field values out. On top of the readers, two lookups by driver
 * type return a single list and treat unreadable text as empty.
 */
#include "integrationen/geheimnis.hpp"

#include <chrono>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {
namespace {

using Json = kv::json::Json;

// The text is written twice: once counting, once into a buffer of exactly
// that size, so no growing buffer leaves pieces of a secret behind.
struct GhZaehler {
  // Bytes, not characters: "ö" counts as 2.
  std::size_t n = 0;
  void operator()(std::string_view s) { n += s.size(); }
};
// Appends to a string owned by the caller, which must outlive it. The string needs its full
// capacity beforehand, or an append could move the text and leave the old buffer behind.
struct GhSchreiber {
  std::string& aus;
  void operator()(std::string_view s) { aus.append(s); }
};

// A JSON string: '"', '\\' and the control characters below U+0020 escaped
// (short forms where JSON has them, else \u00xx in lower case); everything
// else as it stands, a broken UTF-8 sequence as U+FFFD.
template <class S>
void gh_text(S& aus, std::string_view s) {
  aus("\"");
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain char may be signed; without the cast a byte such as 0xc3 could be negative and land in
    // the control character branch.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Steps over the whole sequence at once, so its later bytes are never looked at alone. A
      // broken one is replaced by the three bytes of U+FFFD; the text then differs in length from
      // the input, which the counting pass sees as well.
      const utf8::Zeichen z = utf8::lesen(s, i);
      aus(z.gueltig ? s.substr(i, z.laenge) : utf8::ERSATZ);
      i += z.laenge;
      continue;
    }
    switch (c) {
      case '"': aus("\\\""); break;
      case '\\': aus("\\\\"); break;
      case '\b': aus("\\b"); break;
      case '\f': aus("\\f"); break;
      case '\n': aus("\\n"); break;
      case '\r': aus("\\r"); break;
      case '\t': aus("\\t"); break;
      default:
        if (c < 0x20) {
          char esc[7];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          aus(std::string_view(esc, 6));
        } else {
          aus(s.substr(i, 1));
        }
    }
    ++i;
  }
  aus("\"");
}

// Writes the name without escaping, so it is only for the fixed field names; keys that come from a
// page go through gh_text. The flag must be true for the first key of an object and false for the
// others, or a comma is missing or left over.
template <class S>
void gh_schluessel(S& aus, std::string_view name, bool erster) {
  aus(erster ? "\"" : ",\"");
  aus(name);
  aus("\":");
}

// A missing value is written as null instead of leaving the key out; optional_text reads both the
// same way.
template <class S>
void gh_optional_text(S& aus, const std::optional<std::string>& t) {
  if (t)
    gh_text(aus, *t);
  else
    aus("null");
}

template <class S>
void gh_flag(S& aus, bool b) {
  aus(b ? "true" : "false");
}

// The map iterates in ascending key order, so equal content gives equal text however it was
// filled.
template <class S>
void gh_karte(S& aus, const std::map<std::string, std::string>& m) {
  aus("{");
  bool erster = true;
  for (const auto& [k, v] : m) {
    if (!erster) aus(",");
    erster = false;
    gh_text(aus, k);
    aus(":");
    gh_text(aus, v);
  }
  aus("}");
}

// Writes the members without the braces, which gh_listen adds. The key order is part of the stored
// form: changing it changes the text of existing records when they are written again.
template <class S>
void gh_cookie(S& aus, const CookieEintrag& c) {
  gh_schluessel(aus, "name", true);
  gh_text(aus, c.name);
  gh_schluessel(aus, "value", false);
  gh_text(aus, c.value);
  gh_schluessel(aus, "domain", false);
  gh_optional_text(aus, c.domain);
  gh_schluessel(aus, "path", false);
  gh_optional_text(aus, c.path);
  gh_schluessel(aus, "secure", false);
  gh_flag(aus, c.secure);
  gh_schluessel(aus, "http_only", false);
  gh_flag(aus, c.http_only);
  gh_schluessel(aus, "expires", false);
  // The temporary number text lives until the call has returned, so the view passed to the sink
  // stays valid. No expiry gives null, the mark of a session cookie.
  aus(c.expires ? std::to_string(*c.expires) : "null");
  gh_schluessel(aus, "same_site", false);
  gh_optional_text(aus, c.same_site);
  // An unknown kind is left out, not written as null, so older records are written back as they
  // were.
  if (c.host_only) {
    gh_schluessel(aus, "host_only", false);
    gh_flag(aus, *c.host_only);
  }
}

template <class S>
void gh_speicher(S& aus, const SpeicherEintrag& e) {
  aus("{");
  gh_schluessel(aus, "origin", true);
  gh_text(aus, e.origin);
  gh_schluessel(aus, "local", false);
  gh_karte(aus, e.local);
  gh_schluessel(aus, "session", false);
  gh_karte(aus, e.session);
  aus("}");
}

// The two lists that both record types share, without the enclosing braces. The flag tells whether
// "cookies" opens the object: true for a session record, false after the token fields.
template <class S>
void gh_listen(S& aus, const std::vector<CookieEintrag>& cookies, const std::vector<SpeicherEintrag>& speicher, bool erster) {
  gh_schluessel(aus, "cookies", erster);
  aus("[");
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    aus(i ? ",{" : "{");
    gh_cookie(aus, cookies[i]);
    aus("}");
  }
  aus("]");
  gh_schluessel(aus, "speicher", false);
  aus("[");
  for (std::size_t i = 0; i < speicher.size(); ++i) {
    if (i) aus(",");
    gh_speicher(aus, speicher[i]);
  }
  aus("]");
}

template <class S>
void gh_session(S& aus, const SessionGeheimnis& g) {
  aus("{");
  gh_listen(aus, g.cookies, g.speicher, true);
  aus("}");
}

// The lists have the same names and form as in a session record, so the session reader can also
// read this text.
template <class S>
void gh_oauth(S& aus, const OauthGeheimnis& g) {
  aus("{");
  gh_schluessel(aus, "refresh", true);
  gh_optional_text(aus, g.refresh);
  gh_schluessel(aus, "access", false);
  gh_optional_text(aus, g.access);
  gh_schluessel(aus, "expires_at", false);
  aus(std::to_string(g.expires_at));
  gh_schluessel(aus, "login_noetig", false);
  gh_flag(aus, g.login_noetig);
  gh_listen(aus, g.cookies, g.speicher, false);
  aus("}");
}

// Calls the writer twice, and both runs must produce the same bytes; a writer with side effects or
// changing output would make the reserved size wrong. For an empty session the first run counts 28
// bytes, {"cookies":[],"speicher":[]}, and the second fills exactly those.
template <class F>
std::string gh_zweimal(F schreiben) {
  GhZaehler z;
  schreiben(z);
  std::string aus;
  aus.reserve(z.n);
  GhSchreiber s{aus};
  schreiben(s);
  return aus;
}

// ---- reading ----

// A reading error naming the record it belongs to.
std::string gh_fehler(std::string_view struktur, std::string_view was) {
  return std::string(was) + ", expected struct " + std::string(struktur);
}

// The fields of one JSON object of a record; every error names the record.
class GhFelder {
 public:
  GhFelder(const Json& objekt, std::string_view struktur) : objekt_(objekt), struktur_(struktur) {}

  // Null pointer for a missing key, but a valid pointer for a key whose value is null. Each
  // accessor decides for itself whether the two mean the same. The pointer leads into the parsed
  // tree and must not be used after the wipe.
  const Json* feld(std::string_view name) const {
    auto it = objekt_.find(name);
    return it == objekt_.end() ? nullptr : &*it;
  }
  std::string falsch(std::string_view name, std::string_view erwartet) const {
    // The value itself stays out of the text: it may be a secret.
    return gh_fehler(struktur_, "invalid type of field `" + std::string(name) + "` (" + std::string(erwartet) + " needed)");
  }
  std::string fehlt(std::string_view name) const { return gh_fehler(struktur_, "missing field `" + std::string(name) + "`"); }

  std::expected<std::string, std::string> text(std::string_view name) const {
    const Json* v = feld(name);
    if (!v) return std::unexpected(fehlt(name));
    if (!v->is_string()) return std::unexpected(falsch(name, "a string"));
    return v->get<std::string>();
  }
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view name) const {
    const Json* v = feld(name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(falsch(name, "a string"));
    return std::optional<std::string>(v->get<std::string>());
  }
  // Missing means false, while an explicit null is refused; optional_flag accepts both as unknown.
  std::expected<bool, std::string> flag(std::string_view name) const {
    const Json* v = feld(name);
    if (!v) return false;
    if (!v->is_boolean()) return std::unexpected(falsch(name, "a boolean"));
    return v->get<bool>();
  }
  std::expected<std::optional<bool>, std::string> optional_flag(std::string_view name) const {
    const Json* v = feld(name);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return std::unexpected(falsch(name, "a boolean"));
    return std::optional<bool>(v->get<bool>());
  }
  // Missing gives none. Null is passed on to the number reader like any other value, so a caller
  // that accepts null has to check for it first. The signedness of T only picks the wording of the
  // error.
  template <class T>
  std::expected<std::optional<T>, std::string> zahl(std::string_view name) const {
    const Json* v = feld(name);
    if (!v) return std::optional<T>{};
    auto r = kv::json::ganzzahl_lesen<T>(*v);
    if (!r) return std::unexpected(falsch(name, std::is_signed_v<T> ? "an i64" : "a u64"));
    return std::optional<T>(*r);
  }
  // One value that isn't a string refuses the whole map. Keys can't collide here, since the strict
  // parser has already refused repeated ones.
  std::expected<std::map<std::string, std::string>, std::string> karte(std::string_view name) const {
    std::map<std::string, std::string> out;
    const Json* v = feld(name);
    if (!v) return out;
    if (!v->is_object()) return std::unexpected(falsch(name, "a map"));
    for (const auto& [k, w] : v->items()) {
      if (!w.is_string()) return std::unexpected(falsch(name, "a map of strings"));
      out.emplace(k, w.get<std::string>());
    }
    return out;
  }

 private:
  // Both members are borrowed: the parsed object and the name must outlive this reader.
  const Json& objekt_;
  std::string_view struktur_;
};

// Only name and value are required; the other fields have defaults. An error names the cookie
// record even when the cookie sits inside a session or token record.
std::expected<CookieEintrag, std::string> gh_cookie_lesen(const Json& v) {
  if (!v.is_object()) return std::unexpected(gh_fehler("CookieEintrag", "invalid type: " + std::string(v.type_name())));
  GhFelder f(v, "CookieEintrag");
  CookieEintrag c;
  KV_TRY_ASSIGN(c.name, f.text("name"));
  KV_TRY_ASSIGN(c.value, f.text("value"));
  KV_TRY_ASSIGN(c.domain, f.optional_text("domain"));
  KV_TRY_ASSIGN(c.path, f.optional_text("path"));
  KV_TRY_ASSIGN(c.secure, f.flag("secure"));
  KV_TRY_ASSIGN(c.http_only, f.flag("http_only"));
  // Null is the written form of a session cookie, but zahl refuses it, so it is handled before. A
  // missing key goes through zahl and gives none as well.
  if (const Json* e = f.feld("expires"); e && e->is_null()) {
    c.expires = std::nullopt;
  } else {
    KV_TRY_ASSIGN(c.expires, f.zahl<std::int64_t>("expires"));
  }
  KV_TRY_ASSIGN(c.same_site, f.optional_text("same_site"));
  KV_TRY_ASSIGN(c.host_only, f.optional_flag("host_only"));
  return c;
}

std::expected<SpeicherEintrag, std::string> gh_speicher_lesen(const Json& v) {
  if (!v.is_object()) return std::unexpected(gh_fehler("SpeicherEintrag", "invalid type: " + std::string(v.type_name())));
  GhFelder f(v, "SpeicherEintrag");
  SpeicherEintrag e;
  KV_TRY_ASSIGN(e.origin, f.text("origin"));
  KV_TRY_ASSIGN(e.local, f.karte("local"));
  KV_TRY_ASSIGN(e.session, f.karte("session"));
  return e;
}

// A missing list is empty, a null one is refused. The first bad element discards the elements read
// so far, and its error is passed on unchanged, so it names the element's record and not the
// enclosing one.
template <class T, class F>
std::expected<std::vector<T>, std::string> gh_liste(const GhFelder& f, std::string_view name, F element) {
  std::vector<T> out;
  const Json* v = f.feld(name);
  if (!v) return out;
  if (!v->is_array()) return std::unexpected(f.falsch(name, "a sequence"));
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto r = element(e);
    if (!r) return std::unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Parses strictly (a repeated key anywhere, trailing text); the parser's
// message loses what it last read, which may be part of a secret.
std::expected<Json, std::string> gh_parsen(std::string_view text, std::string_view struktur) {
  auto j = kv::json::parsen_strikt(text);
  if (!j) {
    std::string m = std::move(j).error();
    // Cuts the message at the marker: "syntax error; last read: 'abc'" keeps only "syntax error".
    if (auto p = m.find("; last read"); p != std::string::npos) m.resize(p);
    return std::unexpected(gh_fehler(struktur, m));
  }
  // On this path gh_lesen never receives the tree, so it has to be wiped here.
  if (!j->is_object()) {
    kv::json_wischen(*j);
    return std::unexpected(gh_fehler(struktur, "invalid type: " + std::string(j->type_name())));
  }
  return std::move(*j);
}

// Runs the reader on the parsed text and wipes the parsed copy afterwards.
template <class T, class F>
std::expected<T, std::string> gh_lesen(std::string_view text, std::string_view struktur, F lesen) {
  auto j = gh_parsen(text, struktur);
  if (!j) return std::unexpected(std::move(j).error());
  // The result is held until after the wipe, so the tree is also wiped when the reader returns an
  // error. The record must own its strings; a view into the tree would not survive the next line.
  std::expected<T, std::string> r = lesen(*j);
  kv::json_wischen(*j);
  return r;
}

}  // namespace

// The generic lambda is instantiated for the counter and for the appender, so both runs go through
// the same template and can't drift apart.
std::expected<std::string, std::string> session_geheimnis_schreiben(const SessionGeheimnis& g) {
  return gh_zweimal([&](auto& aus) { gh_session(aus, g); });
}

std::expected<std::string, std::string> oauth_geheimnis_schreiben(const OauthGeheimnis& g) {
  return gh_zweimal([&](auto& aus) { gh_oauth(aus, g); });
}

// The same form as an element of the "speicher" list, so an entry reads the same alone or inside a
// record.
std::expected<std::string, std::string> speicher_eintrag_schreiben(const SpeicherEintrag& e) {
  return gh_zweimal([&](auto& aus) { gh_speicher(aus, e); });
}

// Looks up only the two lists. Other keys are passed over, so a token record can be read here too,
// without its tokens.
std::expected<SessionGeheimnis, std::string> session_geheimnis_lesen(std::string_view text) {
  return gh_lesen<SessionGeheimnis>(text, "SessionGeheimnis", [](const Json& j) -> std::expected<SessionGeheimnis, std::string> {
    GhFelder f(j, "SessionGeheimnis");
    SessionGeheimnis g;
    KV_TRY_ASSIGN(g.cookies, gh_liste<CookieEintrag>(f, "cookies", gh_cookie_lesen));
    KV_TRY_ASSIGN(g.speicher, gh_liste<SpeicherEintrag>(f, "speicher", gh_speicher_lesen));
    return g;
  });
}

std::expected<OauthGeheimnis, std::string> oauth_geheimnis_lesen(std::string_view text) {
  return gh_lesen<OauthGeheimnis>(text, "OauthGeheimnis", [](const Json& j) -> std::expected<OauthGeheimnis, std::string> {
    GhFelder f(j, "OauthGeheimnis");
    OauthGeheimnis g;
    KV_TRY_ASSIGN(g.refresh, f.optional_text("refresh"));
    KV_TRY_ASSIGN(g.access, f.optional_text("access"));
    // Missing gives 0, while null, a negative number or a fraction is refused.
    KV_TRY_ASSIGN(auto ablauf, f.zahl<std::uint64_t>("expires_at"));
    g.expires_at = ablauf.value_or(0);
    KV_TRY_ASSIGN(g.login_noetig, f.flag("login_noetig"));
    KV_TRY_ASSIGN(g.cookies, gh_liste<CookieEintrag>(f, "cookies", gh_cookie_lesen));
    KV_TRY_ASSIGN(g.speicher, gh_liste<SpeicherEintrag>(f, "speicher", gh_speicher_lesen));
    return g;
  });
}

// gh_speicher_lesen checks the type itself and can therefore serve both as a list element reader
// and as the reader of a whole text.
std::expected<SpeicherEintrag, std::string> speicher_eintrag_lesen(std::string_view text) {
  return gh_lesen<SpeicherEintrag>(text, "SpeicherEintrag", gh_speicher_lesen);
}

namespace {

// One list of the stored record of the driver's type; empty when there is
// no text or it does not read.
template <class T>
std::vector<T> gh_gespeichert(std::string_view treiber, const std::optional<std::string>& text,
                              std::vector<T> SessionGeheimnis::*in_session, std::vector<T> OauthGeheimnis::*in_oauth) {
  // Exactly "oauth2" selects the token record; any other driver name takes the session path. The
  // member pointers choose the list, so the cookie and storage lookups share this code.
  if (!text) return {};
  if (treiber == "oauth2") {
    // The whole record must read, not just the wanted list: a faulty cookie or expiry also empties
    // the storage list.
    auto g = oauth_geheimnis_lesen(*text);
    return g ? std::move(*g.*in_oauth) : std::vector<T>{};
  }
  auto g = session_geheimnis_lesen(*text);
  return g ? std::move(*g.*in_session) : std::vector<T>{};
}

}  // namespace

// An empty result doesn't tell whether nothing was stored or the text was unreadable; a caller
// that needs the difference must use the readers.
std::vector<SpeicherEintrag> gespeicherter_speicher(std::string_view treiber, const std::optional<std::string>& text) {
  return gh_gespeichert(treiber, text, &SessionGeheimnis::speicher, &OauthGeheimnis::speicher);
}

std::vector<CookieEintrag> gespeicherte_cookies(std::string_view treiber, const std::optional<std::string>& text) {
  return gh_gespeichert(treiber, text, &SessionGeheimnis::cookies, &OauthGeheimnis::cookies);
}

std::uint64_t unix_zeit_jetzt() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock before 1970 gives a negative count, and -1 converted to unsigned would be
  // 18446744073709551615, a time in the far future.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace kv::integrationen
