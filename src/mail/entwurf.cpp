/*
 * Turns the JSON text of a draft into an Entwurf and decides whether it has HTML to send. The
 * strict parser runs first, then a reader opens the object with its list of keys and takes the
 * fields one by one, with nested objects going through readers of the same kind. The first error
 * ends the reading and is returned in place of a draft, so a half-filled one never gets out.
 */
#include "mail/entwurf.hpp"

#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::json {

namespace {

// Checks the type here so that the message names the struct: 7 under "weiter" gives "expected
// struct Weiterleitung".
std::expected<Datensatz, std::string> satz_oeffnen(const Json& v, std::string_view name,
                                                   std::initializer_list<std::string_view> felder) {
  if (!v.is_object() && !v.is_array()) return std::unexpected(falscher_typ(v, name));
  return Datensatz::oeffnen(v, felder, true);
}

}  // namespace

template <>
std::expected<mail::Weiterleitung, std::string> lesen<mail::Weiterleitung>(const Json& v) {
  KV_TRY_ASSIGN(auto d, satz_oeffnen(v, "struct Weiterleitung", {"ordner", "kennung", "anhaenge"}));
  mail::Weiterleitung w;
  KV_TRY_ASSIGN(w.ordner, d.lesen_oder<std::string>("ordner", ""));
  KV_TRY_ASSIGN(w.kennung, d.lesen_oder<std::string>("kennung", ""));
  // Without the key the list stays empty.
  if (const Json* a = d.feld("anhaenge")) {
    KV_TRY_ASSIGN(w.anhaenge, liste_lesen<std::uint64_t>(*a));
  }
  return w;
}

template <>
std::expected<mail::AntwortAuf, std::string> lesen<mail::AntwortAuf>(const Json& v) {
  KV_TRY_ASSIGN(auto d, satz_oeffnen(v, "struct AntwortAuf", {"messageId", "referenzen"}));
  mail::AntwortAuf a;
  KV_TRY_ASSIGN(a.messageId, d.lesen_oder<std::string>("messageId", ""));
  KV_TRY_ASSIGN(a.referenzen, d.lesen_oder<std::string>("referenzen", ""));
  return a;
}

template <>
std::expected<mail::Entwurf, std::string> lesen<mail::Entwurf>(const Json& v) {
  KV_TRY_ASSIGN(auto d, satz_oeffnen(v, "struct Entwurf",
                                     {"an", "cc", "bcc", "betreff", "text", "html", "weiter", "antwortAuf"}));
  mail::Entwurf e;
  KV_TRY_ASSIGN(e.an, d.lesen_oder<std::string>("an", ""));
  KV_TRY_ASSIGN(e.cc, d.lesen_oder<std::string>("cc", ""));
  KV_TRY_ASSIGN(e.bcc, d.lesen_oder<std::string>("bcc", ""));
  KV_TRY_ASSIGN(e.betreff, d.lesen_oder<std::string>("betreff", ""));
  KV_TRY_ASSIGN(e.text, d.lesen_oder<std::string>("text", ""));
  // A missing key and null both end as no value, unlike the plain strings above, which refuse
  // null.
  if (const Json* h = d.feld("html")) {
    KV_TRY_ASSIGN(e.html, optional_lesen<std::string>(*h));
  }
  if (const Json* w = d.feld("weiter")) {
    KV_TRY_ASSIGN(e.weiter, optional_lesen<mail::Weiterleitung>(*w));
  }
  if (const Json* r = d.feld("antwortAuf")) {
    KV_TRY_ASSIGN(e.antwortAuf, optional_lesen<mail::AntwortAuf>(*r));
  }
  return e;
}

}  // namespace kv::json

namespace kv::mail {

std::expected<Entwurf, std::string> entwurf_aus_text(std::string_view text) {
  KV_TRY_ASSIGN(auto j, json::parsen_strikt(text));
  return json::lesen<Entwurf>(j);
}

std::optional<std::string> html_entscheiden(const Entwurf& e) {
  if (!e.html || leerraum::unicode_trimmen(*e.html).empty()) return std::nullopt;
  return e.html;
}

}  // namespace kv::mail
