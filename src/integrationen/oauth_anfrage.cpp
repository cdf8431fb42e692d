/*
 * Builds the authorization address for the browser and judges what the provider sends back,
 * keeping no state between calls. nonce_noetig decides whether a nonce belongs in that address,
 * and nonce_aus_id_token later reads it back from the ID token for comparison. formular_posten is
 * the shared way out for the token request and for tokens_widerrufen; the body of a token response
 * then goes to token_antwort_lesen. Request bodies, the parsed token answer and revocation answers
 * are wiped once used, so pointers from text_member must not outlive the parsed document.
 */
#include "integrationen/oauth_anfrage.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "basis/sprache.hpp"
#include "integrationen/endpunkte.hpp"
#include "integrationen/texte.hpp"
#include "util/base64.hpp"
#include "util/leerraum.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::integrationen {

namespace {

// A JSON member as a string, when it is one.
const std::string* text_member(const nlohmann::json& j, const char* name) {
  // A root that is no object, such as [1], gives nullptr here, so callers can ask for members
  // without checking the root first.
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The parser's description without the input it read last (which may be a
// piece of a token).
std::string parser_text(std::string_view was) {
  if (auto p = was.find("; last read"); p != std::string_view::npos) was = was.substr(0, p);
  return std::string(was);
}

// Wipes every string of the parsed answer when the scope ends.
struct JsonWischen {
  nlohmann::json& j;
  ~JsonWischen() { json_wischen(j); }
};

}  // namespace

bool nonce_noetig(const OauthKonfig& o) {
  return std::find(o.scopes.begin(), o.scopes.end(), "openid") != o.scopes.end();
}

std::string anmelde_url_bauen(const OauthKonfig& o, std::string_view authorize, std::string_view redirect,
                              std::string_view challenge, std::string_view state, const std::optional<std::string>& nonce) {
  // The scopes are joined before encoding, so the blank between them is encoded too: openid and
  // email give scope=openid%20email.
  std::string scopes;
  for (const auto& s : o.scopes) {
    if (!scopes.empty()) scopes.push_back(' ');
    scopes += s;
  }
  std::string out(authorize);
  out += authorize.find('?') != std::string_view::npos ? "&" : "?";
  out += "client_id=" + http::url_kodieren(o.client_id);
  out += "&response_type=code&redirect_uri=" + http::url_kodieren(redirect);
  out += "&scope=" + http::url_kodieren(scopes);
  // The challenge goes in as it is, since the base64url alphabet needs no percent-encoding.
  out += "&code_challenge=";
  out += challenge;
  out += "&code_challenge_method=S256&state=" + http::url_kodieren(state);
  if (nonce) out += "&nonce=" + http::url_kodieren(*nonce);
  for (const auto& [k, v] : o.extra_params) out += "&" + k + "=" + http::url_kodieren(v);  // std::map: byte order
  return out;
}

std::optional<std::string> nonce_aus_id_token(std::string_view id_token) {
  const auto erster = id_token.find('.');
  if (erster == std::string_view::npos) return std::nullopt;
  std::string_view teil = id_token.substr(erster + 1);
  // With a second dot the payload ends there, so a.b.c gives b; with a single dot the whole rest
  // counts as the payload.
  if (auto zweiter = teil.find('.'); zweiter != std::string_view::npos) teil = teil.substr(0, zweiter);
  const auto bytes = base64::url_lesen(teil);
  if (!bytes) return std::nullopt;
  // The last argument turns parser exceptions off; broken JSON comes back as a discarded value
  // instead.
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  if (const auto* n = text_member(j, "nonce")) return *n;
  return std::nullopt;
}

std::expected<TokenAntwort, ApiFehler> token_antwort_lesen(long status, std::string_view koerper) {
  nlohmann::json j;
  // Declared after j and so destroyed before it, while the strings still exist. It covers every
  // return below; the tokens and messages handed out are copies made before the wipe.
  JsonWischen wischen{j};
  try {
    j = nlohmann::json::parse(koerper);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fehler_mit_ursache(texte::kTokenUnlesbar.de, texte::kTokenUnlesbar.en, parser_text(e.what())));
  }
  // contains also sees an error that is null or a number, which text_member reports as absent, so
  // such an answer is refused even with status 200.
  const bool hat_fehler = j.is_object() && j.contains("error");
  if (status < 200 || status > 299 || hat_fehler) {
    const std::string* fehler = text_member(j, "error");
    const std::string* beschreibung = text_member(j, "error_description");
    std::string text = text_nach_sprache(texte::kAnmeldungAbgelehnt.de, texte::kAnmeldungAbgelehnt.en);
    // The separators are added even when a part is missing, and the final trim removes blanks at
    // the ends only: error 5 with the description " x " leaves three blanks before the x.
    text += " ";
    if (fehler) text += *fehler;
    text += " ";
    if (beschreibung) text += utf8::kuerzen(*beschreibung, 160);
    return std::unexpected(ApiFehler::other(std::string(leerraum::unicode_trimmen(text))));
  }
  const std::string* access = text_member(j, "access_token");
  if (!access) return std::unexpected(texte::kKeinZugriffstoken.fehler());
  TokenAntwort out;
  out.access = *access;
  if (const auto* r = text_member(j, "refresh_token")) out.refresh = *r;
  if (const auto* t = text_member(j, "id_token")) out.id_token = *t;
  // Only a non-negative JSON integer replaces the default: 0 stays 0, while -5, 7200.0 and the
  // string "7200" leave 3600 seconds.
  if (auto it = j.find("expires_in"); it != j.end() && it->is_number_unsigned()) out.lebensdauer = it->get<std::uint64_t>();
  return out;
}

std::expected<http::Antwort, std::string> formular_posten(const http::Client& c, const std::string& url,
                                                          const std::vector<std::pair<std::string_view, std::string_view>>& felder,
                                                          bool json_erwartet) {
  http::Anfrage a;
  a.methode = "POST";
  a.url = url;
  a.zeitlimit = oauth_http_frist();
  if (json_erwartet) a.kopf.emplace_back("Accept", "application/json");
  a.kopf.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  std::string form;
  for (const auto& [name, wert] : felder) {
    if (!form.empty()) form.push_back('&');
    url::formular_kodieren(form, name);
    form.push_back('=');
    url::formular_kodieren(form, wert);
  }
  a.koerper = std::move(form);
  // The body is wiped only after senden has returned, and on failure as well as on success,
  // because it can hold a code or a token in clear.
  auto r = c.senden(a);
  text_wischen(*a.koerper);
  return r;
}

void tokens_widerrufen(const std::string& revoke, std::string_view client_id, const std::optional<std::string>& refresh,
                       const std::optional<std::string>& access) {
  auto c = oauth_http_client_bauen();
  if (!c) return;
  // Pointers keep the tokens from being copied into further buffers that would need wiping. The
  // order of the array is the order of the requests.
  const std::pair<const std::optional<std::string>*, std::string_view> paare[] = {{&refresh, "refresh_token"},
                                                                                {&access, "access_token"}};
  for (const auto& [token, hinweis] : paare) {
    if (!*token) continue;
    auto r = formular_posten(*c, revoke, {{"token", **token}, {"token_type_hint", hinweis}, {"client_id", client_id}}, false);
    if (r) text_wischen(r->koerper);  // status, headers and body do not matter
  }
}

}  // namespace kv::integrationen
