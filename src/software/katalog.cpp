/*
 * Converts the software catalogue between JSON and its structs and fetches documents over HTTP.
 * Reading goes from katalog_lesen down through one reader per record, each built from feld, and
 * stops at the first error, so there is no partly read catalogue. Writing mirrors it: the
 * schreiben overloads and reihe append to one shared string through Schreiber. A key added to a
 * record has to be added in its reader and its writer, or it is lost on the way through.
 */
#include "software/katalog.hpp"

#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"
#include "util/json_text.hpp"

namespace kv::software {

namespace {

using Json = nlohmann::json;
using Pruefung = std::expected<void, std::string>;

std::string fehlt(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// Reads o[key] into ziel; a missing key keeps the default unless it is required.
template <class T>
Pruefung feld(const Json& o, std::string_view key, T& ziel, bool pflicht = false) {
  auto it = o.find(key);
  if (it == o.end()) {
    if (pflicht) return std::unexpected(fehlt(key));
    return {};
  }
  // The value is read into r first, so ziel keeps its default when reading fails. The type of ziel
  // picks the reader: optional text, list of texts, or a plain value.
  std::expected<T, std::string> r;
  if constexpr (std::is_same_v<T, std::optional<std::string>>)
    r = json::optional_lesen<std::string>(*it);
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    r = json::liste_lesen<std::string>(*it);
  else
    r = json::lesen<T>(*it);
  // Each level puts its key in front, so the message shows the path: a bad size in a package reads
  // "programme: windows: groesse: " and then the reason.
  if (!r) return std::unexpected(std::string(key) + ": " + r.error());
  ziel = std::move(*r);
  return {};
}

// Has to come before the first feld call. find() on a JSON value that isn't an object reports the
// key as missing, so without this check a number in place of a WindowsPaket would pass as a
// package with all defaults.
Pruefung objekt(const Json& v, std::string_view was) {
  if (!v.is_object()) return std::unexpected(json::falscher_typ(v, std::string("struct ") + std::string(was)));
  return {};
}

std::expected<Kategorie, std::string> kategorie_lesen(const Json& v) {
  KV_TRY(objekt(v, "Kategorie"));
  Kategorie k;
  KV_TRY(feld(v, "id", k.id, true));
  KV_TRY(feld(v, "name", k.name, true));
  KV_TRY(feld(v, "icon", k.icon));
  return k;
}

// No key is required here, so {} gives a package with default values. That still counts as having
// a Windows package, unlike null or a missing key.
std::expected<WindowsPaket, std::string> windows_lesen(const Json& v) {
  KV_TRY(objekt(v, "WindowsPaket"));
  WindowsPaket w;
  KV_TRY(feld(v, "datei", w.datei));
  KV_TRY(feld(v, "url", w.url));
  KV_TRY(feld(v, "sha256", w.sha256));
  KV_TRY(feld(v, "groesse", w.groesse));
  KV_TRY(feld(v, "art", w.art));
  KV_TRY(feld(v, "architektur", w.architektur));
  KV_TRY(feld(v, "scope", w.scope));
  KV_TRY(feld(v, "silent", w.silent));
  KV_TRY(feld(v, "silent_fortschritt", w.silent_fortschritt));
  KV_TRY(feld(v, "installierbar", w.installierbar));
  KV_TRY(feld(v, "product_codes", w.product_codes));
  KV_TRY(feld(v, "display_names", w.display_names));
  KV_TRY(feld(v, "upgrade_codes", w.upgrade_codes));
  return w;
}

std::expected<LinuxPaket, std::string> linux_lesen(const Json& v) {
  KV_TRY(objekt(v, "LinuxPaket"));
  LinuxPaket l;
  KV_TRY(feld(v, "flatpak", l.flatpak));
  KV_TRY(feld(v, "version", l.version));
  KV_TRY(feld(v, "groesse", l.groesse));
  KV_TRY(feld(v, "seite", l.seite));
  return l;
}

// A record or null, where the table allows null.
template <class T, class Leser>
Pruefung unterfeld(const Json& o, std::string_view key, std::optional<T>& ziel, Leser lesen) {
  auto it = o.find(key);
  // Missing and null mean the same, and ziel stays as it was. schreiben writes null for an absent
  // package, so its output can be read back.
  if (it == o.end() || it->is_null()) return {};
  auto r = lesen(*it);
  if (!r) return std::unexpected(std::string(key) + ": " + r.error());
  ziel = std::move(*r);
  return {};
}

// Only id, name and kategorie must be present. Keys that aren't asked for are ignored, so
// additional ones in the document do no harm.
std::expected<Programm, std::string> programm_lesen(const Json& v) {
  KV_TRY(objekt(v, "Programm"));
  Programm p;
  KV_TRY(feld(v, "id", p.id, true));
  KV_TRY(feld(v, "name", p.name, true));
  KV_TRY(feld(v, "kategorie", p.kategorie, true));
  KV_TRY(feld(v, "hersteller", p.hersteller));
  KV_TRY(feld(v, "lizenz", p.lizenz));
  KV_TRY(feld(v, "lizenz_url", p.lizenz_url));
  KV_TRY(feld(v, "seite", p.seite));
  KV_TRY(feld(v, "beschreibung", p.beschreibung));
  KV_TRY(feld(v, "version", p.version));
  KV_TRY(feld(v, "datum", p.datum));
  KV_TRY(feld(v, "eula", p.eula));
  KV_TRY(feld(v, "logo", p.logo));
  KV_TRY(unterfeld(v, "windows", p.windows, windows_lesen));
  KV_TRY(unterfeld(v, "linux", p.linux, linux_lesen));
  KV_TRY(feld(v, "geprueft", p.geprueft));
  KV_TRY(feld(v, "stichprobe", p.stichprobe));
  KV_TRY(feld(v, "fehler", p.fehler));
  return p;
}

// A missing key leaves the list empty, but null is an error here, in contrast to unterfeld. One
// bad element fails the whole list; the message names the list's key but not the element's
// position.
template <class T, class Leser>
Pruefung liste(const Json& o, std::string_view key, std::vector<T>& ziel, Leser lesen) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  if (!it->is_array()) return std::unexpected(std::string(key) + ": " + json::falscher_typ(*it, "a sequence"));
  ziel.reserve(it->size());
  for (const auto& e : *it) {
    auto r = lesen(e);
    if (!r) return std::unexpected(std::string(key) + ": " + r.error());
    ziel.push_back(std::move(*r));
  }
  return {};
}

// Writing the page's form.
struct Schreiber {
  // A reference, so that nested records write into the same text. Each record makes its own
  // Schreiber, which keeps the comma state of an inner object apart from that of the outer one.
  std::string& aus;
  bool erstes = true;
  // The first key also opens the object, which is why nothing is written on construction. The key
  // goes in without escaping, so it has to be a plain name such as the literals used below; values
  // are escaped. The caller must append exactly one value next.
  void schluessel(std::string_view k) {
    aus += erstes ? "{\"" : ",\"";
    erstes = false;
    aus += k;
    aus += "\":";
  }
  void text(std::string_view k, std::string_view v) {
    schluessel(k);
    json::zeichenkette_anhaengen(aus, v);
  }
  void text_oder_null(std::string_view k, const std::optional<std::string>& v) {
    schluessel(k);
    if (v)
      json::zeichenkette_anhaengen(aus, *v);
    else
      aus += "null";
  }
  void zahl(std::string_view k, std::uint64_t v) {
    schluessel(k);
    aus += std::to_string(v);
  }
  void wahr(std::string_view k, bool v) {
    schluessel(k);
    aus += v ? "true" : "false";
  }
  void texte(std::string_view k, const std::vector<std::string>& v) {
    schluessel(k);
    aus += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) aus += ',';
      json::zeichenkette_anhaengen(aus, v[i]);
    }
    aus += ']';
  }
  // Has to be the last call for each object. If no key was written, the opening brace is still
  // missing too, so both are added.
  void ende() { aus += erstes ? "{}" : "}"; }
};

void schreiben(std::string& aus, const Kategorie& k) {
  Schreiber s{aus};
  s.text("id", k.id);
  s.text("name", k.name);
  s.text("icon", k.icon);
  s.ende();
}

void schreiben(std::string& aus, const WindowsPaket& w) {
  Schreiber s{aus};
  s.text("datei", w.datei);
  s.text("url", w.url);
  s.text("sha256", w.sha256);
  s.zahl("groesse", w.groesse);
  s.text("art", w.art);
  s.text("architektur", w.architektur);
  s.text("scope", w.scope);
  s.text("silent", w.silent);
  s.text("silent_fortschritt", w.silent_fortschritt);
  s.wahr("installierbar", w.installierbar);
  s.texte("product_codes", w.product_codes);
  s.texte("display_names", w.display_names);
  s.texte("upgrade_codes", w.upgrade_codes);
  s.ende();
}

void schreiben(std::string& aus, const LinuxPaket& l) {
  Schreiber s{aus};
  s.text("flatpak", l.flatpak);
  s.text("version", l.version);
  s.zahl("groesse", l.groesse);
  s.text("seite", l.seite);
  s.ende();
}

void schreiben(std::string& aus, const Programm& p) {
  Schreiber s{aus};
  s.text("id", p.id);
  s.text("name", p.name);
  s.text("kategorie", p.kategorie);
  s.text("hersteller", p.hersteller);
  s.text("lizenz", p.lizenz);
  s.text("lizenz_url", p.lizenz_url);
  s.text("seite", p.seite);
  s.text("beschreibung", p.beschreibung);
  s.text("version", p.version);
  s.text("datum", p.datum);
  s.wahr("eula", p.eula);
  s.text_oder_null("logo", p.logo);
  // The key is written first and the nested record or null follows directly into aus. The key
  // stays in the output even without a package, so readers of the text find it in each program.
  s.schluessel("windows");
  if (p.windows)
    schreiben(aus, *p.windows);
  else
    aus += "null";
  s.schluessel("linux");
  if (p.linux)
    schreiben(aus, *p.linux);
  else
    aus += "null";
  s.wahr("geprueft", p.geprueft);
  s.text_oder_null("stichprobe", p.stichprobe);
  s.text_oder_null("fehler", p.fehler);
  s.ende();
}

// Picks the schreiben overload by element type. The comma goes before each element but the first,
// so an empty list becomes [].
template <class T>
void reihe(std::string& aus, const std::vector<T>& v) {
  aus += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) aus += ',';
    schreiben(aus, v[i]);
  }
  aus += ']';
}

// The client's text without the address it was asked for.
std::string ohne_adresse(std::string text, const std::string& url) {
  // The search starts from the beginning after each removal, because the parts joined by erase can
  // form the address anew.
  for (auto p = text.find(url); p != std::string::npos; p = text.find(url)) text.erase(p, url.size());
  return text;
}

}  // namespace

// Only format and erstellt are required at the top level. The value of format is read but not
// compared with anything here, so a caller that depends on a certain format has to check it.
std::expected<SoftwareKatalog, std::string> katalog_lesen(std::string_view text) {
  KV_TRY_ASSIGN(auto doc, json::parsen_strikt(text));
  KV_TRY(objekt(doc, "SoftwareKatalog"));
  SoftwareKatalog k;
  KV_TRY(feld(doc, "format", k.format, true));
  KV_TRY(feld(doc, "erstellt", k.erstellt, true));
  KV_TRY(feld(doc, "hinweis", k.hinweis));
  KV_TRY(liste(doc, "kategorien", k.kategorien, kategorie_lesen));
  KV_TRY(liste(doc, "programme", k.programme, programm_lesen));
  KV_TRY(feld(doc, "fehler", k.fehler));
  return k;
}

std::string katalog_json_text(const SoftwareKatalog& k) {
  std::string aus;
  // An estimate to save reallocations, not a limit: 100 programs reserve 70256 bytes, and longer
  // texts simply grow the string.
  aus.reserve(256 + k.programme.size() * 700);
  Schreiber s{aus};
  s.zahl("format", k.format);
  s.text("erstellt", k.erstellt);
  s.text("hinweis", k.hinweis);
  s.schluessel("kategorien");
  reihe(aus, k.kategorien);
  s.schluessel("programme");
  reihe(aus, k.programme);
  s.texte("fehler", k.fehler);
  s.ende();
  return aus;
}

std::expected<std::string, ApiFehler> dokument_abrufen(const http::Client& client, const std::string& url) {
  http::Anfrage a;
  a.url = url;
  // 256u << 20 is 268435456 bytes, or 256 MiB.
  a.max_koerper = 256u << 20;
  auto r = client.senden(a);
  if (!r) return std::unexpected(ApiFehler::network(ohne_adresse(r.error(), url)));
  // The status is judged before the body error, so a 404 whose body also broke off is reported as
  // 404. A redirect status that arrives here counts as an error as well.
  if (r->status < 200 || r->status > 299) return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(r->status)));
  if (r->koerper_fehler) return std::unexpected(ApiFehler::other(ohne_adresse(*r->koerper_fehler, url)));
  // The body is a member of r and wouldn't be moved by a plain return, so std::move avoids copying
  // a document that may be large.
  return std::move(r->koerper);
}

}  // namespace kv::software
