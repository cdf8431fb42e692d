/*
 * Runs the chat window from opening to sign-in. A ChatOrt is derived once from an https origin,
 * and the start address, the injected script and the navigation rule are built from it. The script
 * sends a page without a stored user id to the marker address; chat_entscheiden refuses that
 * navigation, and the window's callback then spawns chat_anmelden, which fetches a token and
 * navigates the same window with it. Recipient, fragment and token are matched against narrow
 * character sets before they become part of an address.
 */
#include "integrationen/chat.hpp"

#include <cstdio>

#include "api/dienst_basis.hpp"
#include "api/konto.hpp"
#include "app/app_state.hpp"
#include "integrationen/befehle.hpp"
#include "integrationen/texte.hpp"
#include "runtime/laufzeit.hpp"
#include "util/json_text.hpp"
#include "util/test_umgebung.hpp"
#include "util/wischen.hpp"

#ifndef KV_CHAT_BASIS
#error "KV_CHAT_BASIS is set by the build"
#endif

namespace kv::integrationen {
namespace {

bool klein_oder_ziffer(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool ist_https_chat_host(const url::Url& u, const ChatOrt& ort) { return u.schema == "https" && u.host == ort.host; }

}  // namespace

std::optional<ChatOrt> chat_ort_aus(std::string_view ursprung) {
  std::string s(ursprung);
  while (s.ends_with('/')) s.pop_back();
  if (!ist_https_origin(s)) return std::nullopt;
  auto u = url::parsen(s);
  // The addresses below are put together from host and port alone, so a path, query, fragment or
  // user name is refused here instead of being silently lost.
  if (!u || u->schema != "https" || u->host.empty() || u->pfad != "/" || u->abfrage || u->fragment ||
      !u->benutzer.empty())
    return std::nullopt;
  ChatOrt ort;
  ort.host = u->host;
  // The parsed port is empty when it is the default of https: ":443" leaves the bare host, while
  // ":8443" is appended, as location.host does it.
  ort.seiten_host = u->host + (u->port.empty() ? "" : ":" + u->port);
  ort.ursprung = "https://" + ort.seiten_host;
  ort.adresse = ort.ursprung + "/";
  return ort;
}

const ChatOrt& chat_ort() {
  // Worked out on the first call and kept, so a later change of the setting has no effect. If the
  // build's origin is unusable too, the place stays empty and chat_oeffnen answers with an error.
  static const ChatOrt ort = [] {
    if (auto v = test_einstellung("KORVANE_CHAT_BASIS")) {
      if (auto o = chat_ort_aus(*v)) return *o;
      std::fprintf(stderr, "KORVANE_CHAT_BASIS is not an https origin; using the built-in chat address\n");
    }
    return chat_ort_aus(KV_CHAT_BASIS).value_or(ChatOrt{});
  }();
  return ort;
}

bool matrix_id_pruefen(std::string_view id) {
  if (!id.starts_with('@')) return false;
  const auto doppelpunkt = id.find(':');
  if (doppelpunkt == std::string_view::npos) return false;
  // For "@anna:x.y" the colon is at 5, so the local part is the 4 characters from 1 and the server
  // part starts at 6. A second colon stays in the server part and is refused there, which rules
  // out ports.
  const std::string_view lokal = id.substr(1, doppelpunkt - 1);
  const std::string_view server = id.substr(doppelpunkt + 1);
  if (lokal.empty() || lokal.size() > 64 || server.size() > 100) return false;
  for (char c : lokal)
    if (!klein_oder_ziffer(c) && c != '.' && c != '_' && c != '=' && c != '-') return false;
  bool punkt = false;
  for (char c : server) {
    if (!klein_oder_ziffer(c) && c != '-' && c != '.') return false;
    punkt = punkt || c == '.';
  }
  // An empty server part fails here as well, because the loop never ran.
  return punkt;
}

std::optional<std::string> chat_fragment_pruefen(const std::optional<std::string>& fragment) {
  constexpr std::string_view vorn = "/user/";
  if (!fragment || !fragment->starts_with("/user/@")) return std::nullopt;
  if (!matrix_id_pruefen(std::string_view(*fragment).substr(vorn.size()))) return std::nullopt;
  return fragment;
}

bool login_token_pruefen(std::string_view token) {
  if (token.empty() || token.size() > 200) return false;
  // None of these characters ends a query value, so chat_anmelden can append the token without
  // escaping it.
  for (char c : token)
    if (!klein_oder_ziffer(c) && !(c >= 'A' && c <= 'Z') && c != '_' && c != '-' && c != '.') return false;
  return true;
}

std::string chat_startskript(const ChatOrt& ort) {
  std::string s = "(function(){try{var HOST=";
  json::zeichenkette_anhaengen(s, ort.seiten_host);
  s += ",URSPRUNG=";
  json::zeichenkette_anhaengen(s, ort.ursprung);
  s += ",ADRESSE=";
  json::zeichenkette_anhaengen(s, ort.adresse);
  // Acts only on the chat's root page, with no loginToken in the query and no stored user id. The
  // kv_anmeldung mark is set before the redirect, so a sign-in that fails is not started over and
  // over in the same page session. The current hash travels along to the marker.
  s +=
      ";if(location.protocol!==\"https:\"||location.host!==HOST||location.pathname!==\"/\")return;"
      "if(new URLSearchParams(location.search).has(\"loginToken\"))return;"
      "if(localStorage.getItem(\"mx_user_id\")||sessionStorage.getItem(\"kv_anmeldung\"))return;"
      "sessionStorage.setItem(\"kv_anmeldung\",\"1\");"
      "localStorage.setItem(\"mx_sso_hs_url\",URSPRUNG);"
      "location.replace(ADRESSE+\"?kv-anmelden=1\"+location.hash);"
      "}catch(e){}})();";
  return s;
}

ChatEntscheidung chat_entscheiden(const ChatOrt& ort, std::string_view adresse) {
  ChatEntscheidung e;
  auto u = url::parsen(adresse);
  if (!u) return e;
  // Has to come before the host rule below, which would let the marker load as an ordinary page.
  // The query is compared whole, so an extra parameter makes it an ordinary address.
  if (ist_https_chat_host(*u, ort) && u->pfad == "/" && u->abfrage == "kv-anmelden=1") {
    auto fragment = chat_fragment_pruefen(u->fragment);
    // An unusable fragment still starts the sign-in; only the conversation is dropped.
    e.anmelden = fragment ? "#" + *fragment : std::string();
    return e;
  }
  if (ist_https_chat_host(*u, ort) || u->schema == "blob" || u->schema == "data" || u->schema == "about") {
    e.erlauben = true;
    return e;
  }
  e.extern_oeffnen = true;
  return e;
}

void chat_extern_oeffnen(framework::App& app, const url::Url& adresse) {
  if (adresse.schema != "http" && adresse.schema != "https" && adresse.schema != "mailto") return;
  (void)app.url_oeffnen(adresse.text());
}

void chat_anmelden(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung, const ChatOrt& ort,
                   const std::string& fragment) {
  if (!sitzung) return;
  api::DienstAnfrage a;
  a.methode = "POST";
  a.endpunkt = "konto/matrix/anmelden";
  a.json_koerper = "{}";
  auto antwort = api::dienst_senden(*sitzung, a);
  if (!antwort) return;
  auto wert = api::konto_antwort(*antwort, api::KONTO_DIENST);
  // The body holds the token in plain text, so it is wiped before any of the returns below.
  text_wischen(antwort->koerper);
  if (!wert || !wert->is_object()) return;
  auto it = wert->find("login_token");
  if (it == wert->end() || !it->is_string()) return;
  std::string token = it->get<std::string>();
  // Overwrites the JSON value's own copy; a text of the same length fits the buffer it already
  // has.
  it->get_ref<std::string&>().assign(token.size(), '\0');
  // The window may have been closed while the request was running.
  if (login_token_pruefen(token) && app.fenster_existiert(CHAT_LABEL)) {
    std::string ziel = ort.adresse + "?loginToken=" + token + fragment;
    if (auto u = url::parsen(ziel)) {
      std::string text = u->text();
      (void)app.fenster_navigieren(CHAT_LABEL, text);
      text_wischen(text);
      if (u->abfrage) text_wischen(*u->abfrage);
    }
    text_wischen(ziel);
  }
  text_wischen(token);
}

std::expected<void, ApiFehler> chat_oeffnen(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung,
                                            const ChatOrt& ort, const std::optional<std::string>& ziel) {
  std::string adresse = ort.adresse;
  if (ziel) {
    // Checked before the window is looked up, so a bad recipient neither opens a window nor moves
    // an open one.
    if (!matrix_id_pruefen(*ziel)) return std::unexpected(texte::kChatEmpfaengerUngueltig.fehler());
    adresse += "#/user/" + *ziel;
  }
  auto start = url::parsen(adresse);
  if (!start || ort.adresse.empty()) return std::unexpected(texte::kChatAdresseUngueltig.fehler());

  const std::string label(CHAT_LABEL);
  if (app.fenster_existiert(label)) {
    // Without a recipient an open window keeps its page and is only brought forward.
    if (ziel) (void)app.fenster_navigieren(label, start->text());
    app.fenster_zeigen(label);
    return {};
  }

  framework::FensterKonfig k;
  k.label = label;
  k.titel = std::string(CHAT_TITEL);
  k.url = start->text();
  k.lokal = false;
  k.breite = 1100;
  k.hoehe = 780;
  k.min_breite = 480;
  k.min_hoehe = 400;
  k.eigener_kontext = std::string(CHAT_KONTEXT);
  k.startskript = chat_startskript(ort);
  // The callbacks outlive this call, so place and session pointer are captured by value; the app
  // is captured by reference and has to outlive the window and the sign-in task.
  k.navigation = [&app, sitzung, ort](const std::string& ziel_adresse) {
    const auto e = chat_entscheiden(ort, ziel_adresse);
    if (e.anmelden)
      runtime::Laufzeit::global().spawn([&app, sitzung, ort, fragment = *e.anmelden](std::stop_token) {
        chat_anmelden(app, sitzung, ort, fragment);
      });
    if (e.extern_oeffnen)
      if (auto u = url::parsen(ziel_adresse)) chat_extern_oeffnen(app, *u);
    return e.erlauben;
  };
  // Not run through chat_entscheiden: even an address on the chat host leaves for the system's
  // opener here.
  k.neues_fenster = [&app](const std::string& ziel_adresse) {
    if (auto u = url::parsen(ziel_adresse)) chat_extern_oeffnen(app, *u);
  };
  if (auto r = app.fenster_oeffnen(k); !r)
    return std::unexpected(fehler_mit_ursache(texte::kChatFensterFehler.de, texte::kChatFensterFehler.en, r.error()));
  return {};
}

// Answers "fenster" for a new window and for a reused one alike.
app::BefehlErgebnis open_chat(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ziel, k.arg_optional<std::string>("ziel"));
  KV_TRY(chat_oeffnen(k.app, k.state.sitzung, chat_ort(), ziel));
  return app::ok("fenster");
}

}  // namespace kv::integrationen
