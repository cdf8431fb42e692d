/*
 * Turns the saved sign-in into JSON and back, and moves it to and from the platform's credential
 * store, whose failures become keyring errors. Reading goes from zugangsdaten_lesen through
 * zugangsdaten_abfragen to credentials_lesen. The note about an outdated sign-in is kept apart
 * from it, in the application's store.
 */
#include "api/zugangsdaten.hpp"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "platform/schluesselbund.hpp"
#include "util/json_strikt.hpp"
#include "util/wischen.hpp"

namespace kv::api {

Geheim credentials_json(const Credentials& c) {
  nlohmann::ordered_json j;
  j["username"] = c.username;
  j["password"] = c.password.text();
  Geheim text(j.dump());
  // dump has already copied the password into text, so the copy inside j can be overwritten.
  auto& pw = j["password"].get_ref<std::string&>();
  OPENSSL_cleanse(pw.data(), pw.size());
  return text;
}

std::optional<Credentials> credentials_lesen(std::string_view text) {
  auto j = json::parsen_strikt(text);
  if (!j) return std::nullopt;
  std::optional<Credentials> c;
  if (j->is_object()) {
    auto u = j->find("username");
    auto p = j->find("password");
    if (u != j->end() && p != j->end() && u->is_string() && p->is_string())
      c = Credentials{u->get<std::string>(), Geheim(p->get_ref<const std::string&>())};
  } else if (j->is_array() && j->size() == 2 && (*j)[0].is_string() && (*j)[1].is_string()) {
    c = Credentials{(*j)[0].get<std::string>(), Geheim((*j)[1].get_ref<const std::string&>())};
  }
  // Reached for accepted and rejected content alike, after c has taken its own copies.
  json_wischen(*j);
  return c;
}

std::optional<Credentials> zugangsdaten_lesen() {
  auto r = zugangsdaten_abfragen();
  return r ? std::move(*r) : std::nullopt;
}

std::expected<std::optional<Credentials>, ApiFehler> zugangsdaten_abfragen() {
  auto r = platform::geheimnis_lesen(LOGIN_EINTRAG);
  if (!r) return std::unexpected(ApiFehler::keyring(r.error()));
  if (!*r) return std::optional<Credentials>{};
  // An entry that exists but does not parse comes back as absent, not as an error.
  return credentials_lesen((*r)->text());
}

std::expected<void, ApiFehler> zugangsdaten_speichern(const Credentials& c) {
  auto r = platform::geheimnis_speichern(LOGIN_EINTRAG, credentials_json(c).text());
  if (!r) return std::unexpected(ApiFehler::keyring(r.error()));
  return {};
}

std::expected<void, ApiFehler> zugangsdaten_loeschen() {
  auto r = platform::geheimnis_loeschen(LOGIN_EINTRAG);
  if (!r) return std::unexpected(ApiFehler::keyring(r.error()));
  return {};
}

void zugangsdaten_veraltet_merken(framework::App& app, std::string_view benutzer) {
  if (auto store = app.store()) (void)(*store)->setzen_und_speichern(VERALTET_SCHLUESSEL, std::string(benutzer));
}

bool zugangsdaten_veraltet(framework::App& app, std::string_view benutzer) {
  auto store = app.store();
  if (!store) return false;
  auto wert = (*store)->get(VERALTET_SCHLUESSEL);
  // The name is compared, so a note left for another user does not count.
  return wert && wert->is_string() && wert->get_ref<const std::string&>() == benutzer;
}

void zugangsdaten_veraltet_vergessen(framework::App& app) {
  auto store = app.store();
  // The file is written only if loeschen returned true.
  if (store && (*store)->loeschen(VERALTET_SCHLUESSEL)) (void)(*store)->speichern();
}

}  // namespace kv::api
