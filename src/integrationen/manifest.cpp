/*
 * Turns the JSON text of a manifest into a Manifest, or into a message that names the place and
 * the first fault. One Leser goes through all the reading functions and carries that fault, so
 * they need no error results of their own: after a fault they hand back empty values and reading
 * runs on to the end. Only manifest_lesen looks at the fault, and it then discards the half-filled
 * result. Unknown keys are faults too, so a new field has to be added both to the key list and to
 * the reading code. The last two functions answer questions about a finished manifest.
 */
#include "integrationen/manifest.hpp"

#include <algorithm>
#include <initializer_list>

#include "util/json_strikt.hpp"

namespace kv::integrationen {

namespace {

using json::Json;

// Walks one document and keeps the first fault; after a fault every further
// read gives an empty value and is ignored.
class Leser {
 public:
  std::string fehler;

  // The object at `wo` with only the keys listed; false after a fault.
  bool objekt(const Json& v, std::string_view wo, std::initializer_list<std::string_view> schluessel) {
    if (!fehler.empty()) return false;
    if (!v.is_object()) return scheitern(wo, json::falscher_typ(v, "an object"));
    // A misspelt key is reported instead of being ignored. With the key "x" in the webview object
    // the fault reads: webview: unknown field `x`, expected one of `start_url`.
    for (const auto& [k, _] : v.items()) {
      if (std::find(schluessel.begin(), schluessel.end(), k) == schluessel.end()) {
        std::string liste;
        for (auto s : schluessel) liste += (liste.empty() ? "`" : ", `") + std::string(s) + "`";
        return scheitern(wo, "unknown field `" + k + "`, expected one of " + liste);
      }
    }
    return true;
  }

  std::string text(const Json& o, std::string_view k, std::string_view wo) {
    const Json* v = pflicht(o, k, wo);
    return v ? text_von(*v, k, wo) : std::string();
  }
  // Absent or null: none.
  std::optional<std::string> text_oder_null(const Json& o, std::string_view k, std::string_view wo) {
    const Json* v = feld(o, k);
    if (!v || v->is_null()) return std::nullopt;
    return text_von(*v, k, wo);
  }
  // Absent: the default; null is a wrong type.
  std::string text_oder(const Json& o, std::string_view k, std::string_view wo, std::string vorgabe) {
    const Json* v = feld(o, k);
    return v ? text_von(*v, k, wo) : vorgabe;
  }
  bool wahrheit_oder(const Json& o, std::string_view k, std::string_view wo, bool vorgabe) {
    const Json* v = feld(o, k);
    if (!v) return vorgabe;
    // scheitern only records the fault; the comma then makes false the value returned, whatever
    // the default was.
    if (!v->is_boolean()) return scheitern(ort(wo, k), json::falscher_typ(*v, "a boolean")), false;
    return v->get<bool>();
  }
  std::vector<std::string> texte(const Json& v, std::string_view k, std::string_view wo) {
    std::vector<std::string> out;
    if (!fehler.empty()) return out;
    if (!v.is_array()) return scheitern(ort(wo, k), json::falscher_typ(v, "a sequence")), out;
    // After a wrong element the loop goes on and adds empty texts, which do no harm because the
    // fault makes manifest_lesen drop the result.
    for (const auto& e : v) out.push_back(text_von(e, k, wo));
    return out;
  }
  std::map<std::string, std::string> textkarte(const Json& v, std::string_view k, std::string_view wo) {
    std::map<std::string, std::string> out;
    if (!fehler.empty()) return out;
    if (!v.is_object()) return scheitern(ort(wo, k), json::falscher_typ(v, "a map")), out;
    // A wrong value is reported under the name of the map, such as "auth.extra_params", without
    // the key it belongs to.
    for (const auto& [name, wert] : v.items()) out.emplace(name, text_von(wert, k, wo));
    return out;
  }

  // A null pointer means an absent key, a value that is no object, or an earlier fault. A key that
  // is there with the value null gives a pointer, so each caller decides whether null is allowed.
  const Json* feld(const Json& o, std::string_view k) {
    if (!fehler.empty() || !o.is_object()) return nullptr;
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
  }
  const Json* pflicht(const Json& o, std::string_view k, std::string_view wo) {
    if (!fehler.empty()) return nullptr;
    const Json* v = feld(o, k);
    if (!v) scheitern(wo, "missing field `" + std::string(k) + "`");
    return v;
  }

  // Keeps the first fault and ignores later ones, which may only follow from it. The result is
  // false in both cases, so that objekt can return the call directly.
  bool scheitern(std::string_view wo, std::string text) {
    if (fehler.empty()) fehler = std::string(wo) + ": " + std::move(text);
    return false;
  }

 private:
  static std::string ort(std::string_view wo, std::string_view k) { return std::string(wo) + "." + std::string(k); }
  std::string text_von(const Json& v, std::string_view k, std::string_view wo) {
    if (!fehler.empty()) return {};
    if (!v.is_string()) return scheitern(ort(wo, k), json::falscher_typ(v, "a string")), std::string();
    return v.get<std::string>();
  }
};

// Absent and null both mean no fill. The path is extended for the messages, so a missing user in
// the session's fill reads: auth.fill: missing field `user`.
std::optional<Fill> fill_lesen(Leser& l, const Json& o, std::string_view k, std::string_view wo) {
  const Json* v = l.feld(o, k);
  if (!v || v->is_null()) return std::nullopt;
  const std::string hier = std::string(wo) + "." + std::string(k);
  if (!l.objekt(*v, hier, {"user", "pass", "submit"})) return std::nullopt;
  Fill f;
  f.user = l.text(*v, "user", hier);
  f.pass = l.text(*v, "pass", hier);
  f.submit = l.text_oder_null(*v, "submit", hier);
  return f;
}

// The driver is read before the keys are checked, because each driver allows a different set. The
// empty Auth returned on a fault is still a valid variant value, so the recorded fault is the only
// sign that it must not be used.
Auth auth_lesen(Leser& l, const Json& v) {
  constexpr std::string_view wo = "auth";
  // Without this check, pflicht would report a missing driver for a value that is no object at
  // all.
  if (!v.is_object()) return l.scheitern(wo, json::falscher_typ(v, "an object")), Auth{};
  const Json* d = l.pflicht(v, "driver", wo);
  if (!d) return {};
  if (!d->is_string()) return l.scheitern("auth.driver", json::falscher_typ(*d, "a string")), Auth{};
  const auto treiber = d->get<std::string>();
  if (treiber == "oauth2") {
    if (!l.objekt(v, wo, {"driver", "issuer", "authorize", "token", "revoke", "client_id", "pkce", "scopes", "redirect",
                          "extra_params", "session_bootstrap"}))
      return {};
    OauthKonfig o;
    o.issuer = l.text_oder_null(v, "issuer", wo);
    o.authorize = l.text_oder_null(v, "authorize", wo);
    o.token = l.text_oder_null(v, "token", wo);
    o.revoke = l.text_oder_null(v, "revoke", wo);
    o.client_id = l.text(v, "client_id", wo);
    o.pkce = l.wahrheit_oder(v, "pkce", wo, true);
    // The key must be there, but an empty list is accepted.
    if (const Json* s = l.pflicht(v, "scopes", wo)) o.scopes = l.texte(*s, "scopes", wo);
    // The default is the value the structure itself starts with, so it is kept in one place; setup
    // below does the same.
    o.redirect = l.text_oder(v, "redirect", wo, o.redirect);
    if (const Json* e = l.feld(v, "extra_params")) o.extra_params = l.textkarte(*e, "extra_params", wo);
    o.session_bootstrap = l.text_oder_null(v, "session_bootstrap", wo);
    return o;
  }
  if (treiber == "session") {
    if (!l.objekt(v, wo, {"driver", "login_url", "fill", "totp"})) return {};
    SessionKonfig s;
    s.login_url = l.text(v, "login_url", wo);
    s.fill = fill_lesen(l, v, "fill", wo);
    s.totp = l.text_oder_null(v, "totp", wo);
    return s;
  }
  if (treiber == "apikey") {
    if (!l.objekt(v, wo, {"driver", "header", "prefix", "setup"})) return {};
    ApikeyKonfig a;
    a.header = l.text(v, "header", wo);
    a.prefix = l.text_oder(v, "prefix", wo, "");
    a.setup = l.text_oder(v, "setup", wo, a.setup);
    return a;
  }
  l.scheitern("auth.driver", "unknown variant `" + treiber + "`, expected one of `oauth2`, `session`, `apikey`");
  return {};
}

}  // namespace

std::expected<Manifest, std::string> manifest_lesen(std::string_view text) {
  auto doc = json::parsen_strikt(text);
  if (!doc) return std::unexpected(doc.error());
  const Json& v = *doc;
  Leser l;
  constexpr std::string_view wo = "manifest";
  Manifest m;
  if (l.objekt(v, wo, {"id", "name", "origins", "auth", "webview", "fallback_fill", "basis_waehlbar", "hinweis",
                       "kategorie", "folgt"})) {
    m.id = l.text(v, "id", wo);
    m.name = l.text(v, "name", wo);
    // Origins may be left out, which gives an empty list; auth and webview may not.
    if (const Json* o = l.feld(v, "origins")) m.origins = l.texte(*o, "origins", wo);
    if (const Json* a = l.pflicht(v, "auth", wo)) m.auth = auth_lesen(l, *a);
    if (const Json* w = l.pflicht(v, "webview", wo); w && l.objekt(*w, "webview", {"start_url"}))
      m.webview.start_url = l.text(*w, "start_url", "webview");
    m.fallback_fill = fill_lesen(l, v, "fallback_fill", wo);
    m.basis_waehlbar = l.wahrheit_oder(v, "basis_waehlbar", wo, false);
    m.hinweis = l.text_oder_null(v, "hinweis", wo);
    m.kategorie = l.text_oder_null(v, "kategorie", wo);
    m.folgt = l.wahrheit_oder(v, "folgt", wo, false);
  }
  // The one place where a fault becomes the result. It must stay after the last read, or a fault
  // found later would be lost.
  if (!l.fehler.empty()) return std::unexpected(std::move(l.fehler));
  return m;
}

// The positions follow the order of the alternatives in Auth; the switch in liste_status relies on
// the same numbers.
std::string_view treiber_name(const Auth& auth) {
  switch (auth.index()) {
    case 0: return "oauth2";
    case 1: return "session";
    default: return "apikey";
  }
}

// A session's own fill goes before the fallback, which also serves a session without one. The
// pointer leads into the manifest passed in and is valid only as long as that manifest lives
// unchanged; null means nothing can be filled.
const Fill* fill_fuer(const Manifest& m) {
  if (const auto* s = std::get_if<SessionKonfig>(&m.auth); s && s->fill) return &*s->fill;
  return m.fallback_fill ? &*m.fallback_fill : nullptr;
}

}  // namespace kv::integrationen
