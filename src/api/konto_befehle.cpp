// The two-factor confirmation, the password reset, the two pass-throughs and
// the support request.
#include "api/arbeitsnachweis.hpp"
#include "api/befehle.hpp"
#include "api/geraet.hpp"
#include "api/konto.hpp"
#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "util/leerraum.hpp"

namespace kv::api {

namespace {

// Shown when the service accepted a request but sent no text of its own.
constexpr const char* ANFRAGE_GESENDET = "Anfrage gesendet.";

// The unauthenticated account-service request of the reset and support
// commands: only the language header, no token, no device header, no clock.
std::expected<nlohmann::ordered_json, ApiFehler> ohne_anmeldung(ApiSitzung& s, const char* methode, std::string_view endpunkt,
                                                        const std::optional<nlohmann::ordered_json>& koerper) {
  http::Anfrage a;
  a.methode = methode;
  a.url = endpunkt_adresse(endpunkt);
  a.kopf.emplace_back("Accept-Language", sprach_kopf());
  if (koerper) {
    a.kopf.emplace_back("Content-Type", "application/json");
    a.koerper = koerper->dump();
  }
  auto r = s.client.senden(a);
  if (!r) {
    // The client's text without the address it was sent to.
    std::string text = r.error();
    // The search starts again at the beginning after each removal, so an address that only forms
    // when the text around a removed one closes up is found too.
    for (auto pos = text.find(a.url); pos != std::string::npos; pos = text.find(a.url))
      text.erase(pos, a.url.size());
    return std::unexpected(ApiFehler::network(std::move(text)));
  }
  // Judged like the replies to signed-in requests, so callers get the same error kinds and a null
  // value for an empty success.
  return konto_antwort(*r, KONTO_DIENST);
}

// Takes "meldung" only when it is a string. An empty or unreadable success body arrives here as
// null and still yields the fixed text, since the request itself went through.
std::string meldung_oder_vorgabe(const nlohmann::ordered_json& antwort) {
  if (antwort.is_object())
    if (auto it = antwort.find("meldung"); it != antwort.end() && it->is_string()) return it->get<std::string>();
  return ANFRAGE_GESENDET;
}

// Fetches a task, solves it on the blocking pool and sends the request with
// the solution added to the body.
std::expected<std::string, ApiFehler> mit_arbeitsnachweis(ApiSitzung& s, std::string_view aufgaben_endpunkt,
                                                          std::string_view ziel_endpunkt,
                                                          nlohmann::ordered_json koerper) {
  // The order is fixed: the solution is computed from this reply's task text and bit count, and
  // both text and solution go back in the second request. An error in any step ends the call, so
  // nothing is posted without a solution.
  KV_TRY_ASSIGN(auto aufgabe_antwort, ohne_anmeldung(s, "GET", aufgaben_endpunkt, std::nullopt));
  Aufgabe aufgabe = aufgabe_lesen(aufgabe_antwort);
  KV_TRY_ASSIGN(std::uint64_t loesung, arbeit_auf_blockierpool(aufgabe.text, aufgabe.bits));
  // Assigning to an existing key keeps its place in the ordered body. The reset's empty "aufgabe"
  // is therefore filled in ahead of "konto", while the support body gets it appended after
  // "nachricht".
  koerper["aufgabe"] = aufgabe.text;
  // Sent as decimal text and not as a JSON number, so a 64-bit value can't lose digits in a reader
  // that holds numbers as doubles.
  koerper["loesung"] = std::to_string(loesung);
  KV_TRY_ASSIGN(auto antwort, ohne_anmeldung(s, "POST", ziel_endpunkt, koerper));
  return meldung_oder_vorgabe(antwort);
}

}  // namespace

// Exchanges a second-factor code for a device token. The code goes out with the device name and
// hwid; the token from the reply is stored for the user and put into the session, and the caller
// gets the rest of the reply.
app::BefehlErgebnis zf_token(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto aktion, k.arg<std::string>("aktion"));
  KV_TRY_ASSIGN(auto code, k.arg<std::string>("code"));
  ApiSitzung& s = *k.state.sitzung;
  // Taken before the request, because the name decides below where the token is stored and whether
  // the session may have it.
  auto benutzer = angemeldeter_benutzer(s);
  if (!benutzer) return std::unexpected(ApiFehler::not_logged_in());
  std::string name = geraetename();
  // aktion becomes part of the endpoint, and this request goes straight to dienst_senden without
  // the route list of konto_anfrage. Only these two words may get through.
  if (aktion != "anmelden" && aktion != "bestaetigen")
    return std::unexpected(ApiFehler::other("Ungültige Anfrage.", "Invalid request."));

  nlohmann::ordered_json koerper;
  koerper["code"] = code;
  koerper["geraet"] = name;
  koerper["hwid"] = hwid_berechnen();
  DienstAnfrage a;
  a.methode = "POST";
  a.endpunkt = "konto/2fa/" + aktion;
  a.json_koerper = koerper.dump();
  KV_TRY_ASSIGN(auto antwort, dienst_senden(s, a));
  KV_TRY_ASSIGN(auto wert, konto_antwort(antwort, KONTO_DIENST));

  // A success reply without a string in "geraet" is an error, and nothing has been stored at that
  // point.
  auto it = wert.is_object() ? wert.find("geraet") : wert.end();
  if (!wert.is_object() || it == wert.end() || !it->is_string())
    return std::unexpected(ApiFehler::other("Kein Geräte-Token erhalten.", "No device token received."));
  // The token has to be taken out before the erase, which invalidates the iterator. The erase
  // keeps the token out of the value returned to the caller.
  Geheim token(it->get_ref<const std::string&>());
  wert.erase(it);

  // Comes before the session check, so the token is filed under the requesting user's name even if
  // the session has changed hands, and before the move below empties the local one.
  geraete_token_speichern(*benutzer, token.text());
  {
    // The token belongs to the user it was requested for: a session that
    // meanwhile belongs to someone else does not get it.
    std::shared_lock lock(s.daten_sperre);
    if (s.daten && s.daten->benutzer == *benutzer) geraete_token_setzen(s, std::move(token));
  }
  return app::ok(std::move(wert));
}

// Needs no login. Only a boolean true in "verfuegbar" answers true; a missing field, another type
// or an empty body answers false, while a failed request stays an error.
app::BefehlErgebnis passwort_reset_status(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto antwort, ohne_anmeldung(*k.state.sitzung, "GET", "konto/passwort/reset", std::nullopt));
  bool verfuegbar = false;
  if (antwort.is_object())
    if (auto it = antwort.find("verfuegbar"); it != antwort.end() && it->is_boolean()) verfuegbar = it->get<bool>();
  return app::ok(verfuegbar);
}

app::BefehlErgebnis passwort_reset_anfordern(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto konto_text, k.arg<std::string>("konto"));
  // t is a view into konto_text and must not outlive it, hence the copy into the body.
  std::string_view t = leerraum::unicode_trimmen(konto_text);
  nlohmann::ordered_json koerper;
  koerper["aufgabe"] = "";
  koerper["konto"] = std::string(t);
  KV_TRY_ASSIGN(auto meldung,
                mit_arbeitsnachweis(*k.state.sitzung, "konto/support/aufgabe", "konto/passwort/reset", koerper));
  return app::ok(meldung);
}

// Name and message are sent as entered, untrimmed. The task comes from the same endpoint as the
// one for the password reset.
app::BefehlErgebnis support_request(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto nachricht, k.arg<std::string>("nachricht"));
  nlohmann::ordered_json koerper;
  koerper["name"] = name;
  koerper["nachricht"] = nachricht;
  KV_TRY_ASSIGN(auto meldung, mit_arbeitsnachweis(*k.state.sitzung, "konto/support/aufgabe", "konto/support", koerper));
  return app::ok(meldung);
}

app::BefehlErgebnis konto(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto methode, k.arg<std::string>("method"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto koerper, k.arg_optional<nlohmann::json>("body"));
  KV_TRY_ASSIGN(auto wert, konto_anfrage(*k.state.sitzung, methode, pfad, koerper));
  return app::ok(std::move(wert));
}

// The path comes without "mod/", which mod_senden adds after checking the route.
app::BefehlErgebnis mod_ki(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto methode, k.arg<std::string>("method"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  KV_TRY_ASSIGN(auto koerper, k.arg_optional<nlohmann::json>("body"));
  KV_TRY_ASSIGN(auto wert, mod_anfrage(*k.state.sitzung, methode, pfad, koerper));
  return app::ok(std::move(wert));
}

}  // namespace kv::api
