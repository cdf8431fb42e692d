/*
 * Sends requests to the account and download services and turns each reply into a JSON value or an
 * ApiFehler. A call must first pass its route allow-list and be GET or POST, otherwise it ends
 * before anything is sent. weiterreichen then builds the request, and konto_antwort judges status
 * and body. The two mod calls share mod_senden and differ in what they return on success.
 */
#include "api/konto.hpp"

#include "basis/sprache.hpp"

namespace kv::api {

namespace {

ApiFehler ungueltige_anfrage() { return ApiFehler::other("Ungültige Anfrage.", "Invalid request."); }

// Shared by both pass-throughs once the route is accepted: the service's
// reply, not yet judged.
std::expected<http::Antwort, ApiFehler> weiterreichen(ApiSitzung& s, std::string methode, std::string endpunkt,
                                                      const std::optional<nlohmann::json>& koerper,
                                                      std::optional<std::chrono::milliseconds> zeitlimit) {
  DienstAnfrage a;
  a.methode = std::move(methode);
  a.endpunkt = std::move(endpunkt);
  // A POST carries a JSON body even when the caller gave none, then "{}"; a body given with GET is
  // dropped.
  if (a.methode == "POST") a.json_koerper = koerper ? koerper->dump() : std::string("{}");
  a.zeitlimit = zeitlimit;
  return dienst_senden(s, a);
}

std::expected<http::Antwort, ApiFehler> mod_senden(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                   const std::optional<nlohmann::json>& koerper) {
  if (!mod_route_erlaubt(pfad) || (methode != "GET" && methode != "POST"))
    return std::unexpected(ungueltige_anfrage());
  std::optional<std::chrono::milliseconds> zeitlimit;
  // These searches and fetches get 150 seconds; other requests pass no limit of their own. The
  // comparison uses the path before "mod/" is put in front: "hoster/suche" matches here and goes
  // out as "mod/hoster/suche".
  if (methode == "POST" && (pfad == "usenet/suche" || pfad == "hoster/suche" || pfad.starts_with("hoster/holen/")))
    zeitlimit = std::chrono::seconds(150);
  return weiterreichen(s, std::string(methode), "mod/" + std::string(pfad), koerper, zeitlimit);
}

}  // namespace

std::expected<nlohmann::ordered_json, ApiFehler> konto_antwort(const http::Antwort& r, std::string_view label) {
  // Tested before the general error handling, which would turn the same 403 into its "fehler" text
  // or Forbidden and lose the two-factor value.
  if (r.status == 403)
    if (auto w = zwei_faktor_wert(r)) return std::unexpected(ApiFehler::two_factor(std::move(*w)));
  // A success too large to read is no success with an empty value.
  if (r.zu_gross && r.status >= 200 && r.status <= 299)
    return std::unexpected(ApiFehler::network(r.koerper_fehler.value_or("reply body too large")));
  nlohmann::ordered_json wert = nullptr;
  if (!r.koerper_fehler) {
    // Parsing runs without exceptions: broken JSON gives a discarded value, which becomes null so
    // that the status alone decides below.
    wert = nlohmann::ordered_json::parse(r.koerper, nullptr, false);
    if (wert.is_discarded()) wert = nullptr;
  }
  if (r.status >= 200 && r.status <= 299) return wert;
  if (wert.is_object()) {
    // The service's own text wins over the fixed messages: a 503 with {"fehler":"Wartung"} answers
    // "Wartung", one without it the label and "nicht erreichbar."
    auto it = wert.find("fehler");
    if (it != wert.end() && it->is_string()) return std::unexpected(ApiFehler::other(it->get<std::string>()));
  }
  if (r.status == 502 || r.status == 503)
    return std::unexpected(ApiFehler::other(std::string(label) + " " + std::string(tr("nicht erreichbar.", "not reachable."))));
  if (r.status == 403) return std::unexpected(ApiFehler::forbidden());
  return std::unexpected(ApiFehler::http(static_cast<std::uint16_t>(r.status)));
}

std::expected<nlohmann::ordered_json, ApiFehler> konto_anfrage(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                       const std::optional<nlohmann::json>& koerper) {
  if (!konto_route_erlaubt(pfad) || (methode != "GET" && methode != "POST"))
    return std::unexpected(ungueltige_anfrage());
  std::optional<std::chrono::milliseconds> zeitlimit;
  std::string m(methode);
  // The switch to POST comes after the method check, so a GET on this route is accepted and still
  // sent as POST, with "{}" if no body was given.
  if (pfad == "konto/ki/chat") {
    m = "POST";
    zeitlimit = std::chrono::seconds(180);
  }
  KV_TRY_ASSIGN(auto antwort, weiterreichen(s, std::move(m), std::string(pfad), koerper, zeitlimit));
  return konto_antwort(antwort, KONTO_DIENST);
}

std::expected<nlohmann::ordered_json, ApiFehler> mod_anfrage(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                     const std::optional<nlohmann::json>& koerper) {
  KV_TRY_ASSIGN(auto antwort, mod_senden(s, methode, pfad, koerper));
  return konto_antwort(antwort, KI_DIENST);
}

std::expected<std::string, ApiFehler> mod_anfrage_text(ApiSitzung& s, std::string_view methode, std::string_view pfad,
                                                       const std::optional<nlohmann::json>& koerper) {
  KV_TRY_ASSIGN(auto antwort, mod_senden(s, methode, pfad, koerper));
  // Only the verdict counts here, the parsed value is dropped. A success whose body could not be
  // read gives empty text, matching the null of mod_anfrage.
  KV_TRY(konto_antwort(antwort, KI_DIENST));
  return antwort.koerper_fehler ? std::string() : std::move(antwort.koerper);
}

}  // namespace kv::api
