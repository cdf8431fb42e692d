#include "jd_raetsel/navigation.hpp"

#include <algorithm>

#include "api/konto.hpp"
#include "jd_raetsel/seite.hpp"
#include "runtime/laufzeit.hpp"
#include "util/hex.hpp"
#include "util/url.hpp"

namespace kv::jd_raetsel {

namespace {

constexpr std::size_t TOKEN_MAX = 8192;

// One name or value of application/x-www-form-urlencoded text.
std::string formular_dekodieren(std::string_view s) {
  std::string plus_als_leerzeichen(s);
  std::replace(plus_als_leerzeichen.begin(), plus_als_leerzeichen.end(), '+', ' ');
  return hex::prozent_dekodieren(plus_als_leerzeichen);
}

bool token_gueltig(std::string_view t) {
  return !t.empty() && t.size() <= TOKEN_MAX && std::all_of(t.begin(), t.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

bool erlaubtes_schema(std::string_view schema) {
  return schema == "https" || schema == "about" || schema == "blob" || schema == "data";
}

}  // namespace

std::optional<std::string> token_fangen(std::string_view adresse) {
  auto u = url::parsen(adresse);
  if (!u || u->schema != "https" || u->host_art != url::HostArt::Domain || u->host != PSEUDO_HOST || !u->abfrage)
    return std::nullopt;
  std::string_view rest = *u->abfrage;
  while (!rest.empty()) {
    const std::size_t und = rest.find('&');
    const std::string_view paar = rest.substr(0, und);
    rest = und == std::string_view::npos ? std::string_view() : rest.substr(und + 1);
    if (paar.empty()) continue;
    const std::size_t gleich = paar.find('=');
    if (formular_dekodieren(paar.substr(0, gleich)) != "t") continue;
    std::string wert = gleich == std::string_view::npos ? std::string() : formular_dekodieren(paar.substr(gleich + 1));
    if (!token_gueltig(wert)) return std::nullopt;
    return wert;
  }
  return std::nullopt;
}

void raetsel_loesung_senden(framework::App& app, api::ApiSitzung& sitzung, const std::string& id,
                            const std::string& token) {
  auto antwort = api::mod_anfrage(sitzung, "POST", "hoster/captcha/" + id + "/loesen",
                                  nlohmann::json{{"antwort", token}});
  nlohmann::ordered_json nutzlast = {{"id", id}, {"ok", antwort.has_value()}, {"meldung", ""}};
  if (!antwort) {
    nutzlast["meldung"] = api_fehler_text(antwort.error());
  } else if (antwort->is_object()) {
    auto it = antwort->find("meldung");
    if (it != antwort->end() && it->is_string()) nutzlast["meldung"] = *it;
  }
  app.emit(EREIGNIS, nutzlast);
}

RaetselNavigation::RaetselNavigation(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung, std::string id)
    : app_(&app), sitzung_(std::move(sitzung)), id_(std::move(id)), gefangen_(std::make_shared<bool>(false)) {}

bool RaetselNavigation::operator()(const std::string& adresse) {
  if (*gefangen_) return false;
  if (auto token = token_fangen(adresse)) {
    *gefangen_ = true;
    // Closed from the loop, not from inside the window's own callback.
    framework::App* app = app_;
    app->auf_hauptthread([app] { app->fenster_zerstoeren(FENSTER); });
    runtime::Laufzeit::global().spawn([app, sitzung = sitzung_, id = id_, t = std::move(*token)](std::stop_token) {
      raetsel_loesung_senden(*app, *sitzung, id, t);
    });
    return false;
  }
  auto u = url::parsen(adresse);
  return u && erlaubtes_schema(u->schema);
}

}  // namespace kv::jd_raetsel
