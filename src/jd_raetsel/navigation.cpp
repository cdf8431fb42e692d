#include "jd_raetsel/navigation.hpp"

#include <algorithm>

#include "api/konto.hpp"
#include "jd_raetsel/seite.hpp"
#include "runtime/laufzeit.hpp"
#include "util/url.hpp"

namespace kv::jd_raetsel {

namespace {

constexpr std::size_t TOKEN_MAX = 8192;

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
  // The first "t" decides.
  bool gesehen = false;
  std::optional<std::string> token;
  url::formular_paare(*u->abfrage, [&](std::string_view name, std::string_view wert) {
    if (gesehen || name != "t") return;
    gesehen = true;
    if (token_gueltig(wert)) token = std::string(wert);
  });
  return token;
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
