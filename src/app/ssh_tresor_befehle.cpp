/*
 * Translates between the page's JSON and the SSH server records of the vault, and leaves reading
 * and writing the records to the tresor services. Saving decodes its argument through the lesen
 * specialization here, while generating a key pair fills the same kind of record from the stored
 * server. In such a record an unset secret or key file means that the stored one stays, so whoever
 * builds one must choose between unset and a value on purpose. An error at a step ends the command
 * and goes back to the page.
 */
#include "app/ssh_tresor_befehle.hpp"

#include <algorithm>
#include <array>

#include "app/app_state.hpp"
#include "ssh/schluessel_erzeugen.hpp"
#include "util/ergebnis.hpp"

namespace kv::json {
namespace {

// The positions are the indices w[0] to w[8] used by the decoder below and also the order of the
// array form, so a moved or inserted name has to be followed there: index 3 is port, index 6 is
// schluesselDatei.
constexpr std::array<std::string_view, 9> SSH_SPEICHERN_FELDER = {
    "id", "titel", "host", "port", "benutzer", "passwort", "schluesselDatei", "passphrase", "privat"};

// A required field: missing or null is refused.
template <class T>
std::expected<T, std::string> ssh_pflicht(const Json* v, std::string_view name) {
  // Only the missing field is caught here; a null goes on to lesen<T> and is refused there by its
  // type.
  if (!v) return std::unexpected("missing field `" + std::string(name) + "`");
  return lesen<T>(*v);
}

// A field that keeps the stored value when missing or null.
std::expected<std::optional<tresor::kdbx::SecretString>, std::string> ssh_geheim(const Json* v) {
  if (!v || v->is_null()) return std::optional<tresor::kdbx::SecretString>{};
  KV_TRY_ASSIGN(std::string text, lesen<std::string>(*v));
  return std::optional<tresor::kdbx::SecretString>(tresor::kdbx::SecretString(std::move(text)));
}

}  // namespace

template <>
std::expected<tresor::SshSpeichern, std::string> lesen<tresor::SshSpeichern>(const Json& v) {
  // A pointer that stays null marks a missing field, which is how missing is told apart from an
  // explicit null. The pointers refer into v and are used only during this call.
  std::array<const Json*, SSH_SPEICHERN_FELDER.size()> w{};
  if (v.is_object()) {
    // Only the nine known names are looked up, so an additional name in the object is ignored.
    for (std::size_t i = 0; i < w.size(); ++i)
      if (auto it = v.find(std::string(SSH_SPEICHERN_FELDER[i])); it != v.end()) w[i] = &*it;
  } else if (v.is_array()) {
    if (v.size() != w.size())
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected struct SshSpeichern with 9 elements");
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = &v[i];
  } else {
    return std::unexpected(falscher_typ(v, "struct SshSpeichern"));
  }
  // The fields are read in list order and the first bad one decides the message: with titel and
  // host both missing, the error names titel.
  tresor::SshSpeichern s;
  if (w[0] && !w[0]->is_null()) {
    KV_TRY_ASSIGN(s.id, lesen<std::string>(*w[0]));
  }
  KV_TRY_ASSIGN(s.titel, ssh_pflicht<std::string>(w[1], "titel"));
  KV_TRY_ASSIGN(s.host, ssh_pflicht<std::string>(w[2], "host"));
  // A missing port keeps the default of SshSpeichern, but a null one is present and so reaches the
  // number check.
  if (w[3]) {
    KV_TRY_ASSIGN(s.port, lesen<std::uint16_t>(*w[3]));
  }
  if (w[4]) {
    KV_TRY_ASSIGN(s.benutzer, lesen<std::string>(*w[4]));
  }
  KV_TRY_ASSIGN(s.passwort, ssh_geheim(w[5]));
  if (w[6] && !w[6]->is_null()) {
    KV_TRY_ASSIGN(s.schluesselDatei, lesen<std::string>(*w[6]));
  }
  KV_TRY_ASSIGN(s.passphrase, ssh_geheim(w[7]));
  KV_TRY_ASSIGN(s.privat, ssh_geheim(w[8]));
  return s;
}

}  // namespace kv::json

namespace kv::app {

framework::AntwortJson ssh_tresor_eintrag_json(const tresor::SshEintrag& e) {
  framework::AntwortJson j = framework::AntwortJson::object();
  j["id"] = e.id;
  j["titel"] = e.titel;
  j["host"] = e.host;
  j["port"] = e.port;
  j["benutzer"] = e.benutzer;
  j["hatPasswort"] = e.hatPasswort;
  j["oeffentlich"] = e.oeffentlich ? framework::AntwortJson(*e.oeffentlich) : nullptr;
  j["schluesselDatei"] = e.schluesselDatei;
  return j;
}

BefehlErgebnis ssh_tresor_liste(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto liste, tresor::ssh_eintraege_lesen(*k.state.tresor));
  framework::AntwortJson out = framework::AntwortJson::array();
  for (const auto& e : liste) out.push_back(ssh_tresor_eintrag_json(e));
  return ok(std::move(out));
}

BefehlErgebnis ssh_tresor_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(tresor::SshSpeichern server, k.arg<tresor::SshSpeichern>("server"));
  KV_TRY_ASSIGN(std::string id, tresor::ssh_eintrag_speichern(*k.state.tresor, server));
  return ok(std::move(id));
}

BefehlErgebnis ssh_tresor_schluessel_erzeugen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto liste, tresor::ssh_eintraege_lesen(*k.state.tresor));
  auto gefunden = std::ranges::find(liste, id, &tresor::SshEintrag::id);
  if (gefunden == liste.end()) return std::unexpected(ApiFehler::not_found(id));
  std::optional<std::string> benutzer;
  // The signed-in user only serves the key's comment; without a session the optional stays unset
  // and the key is generated all the same.
  if (k.state.sitzung) benutzer = api::angemeldeter_benutzer(*k.state.sitzung);
  KV_TRY_ASSIGN(ssh::ErzeugterSchluessel paar, ssh::ed25519_erzeugen(ssh::schluessel_kommentar(benutzer)));
  // The record is built from the listed server, so its address is written
  // anew; a former passphrase and key file go, the password stays.
  tresor::SshSpeichern neu{
      .id = id,
      .titel = gefunden->titel,
      .host = gefunden->host,
      .port = gefunden->port,
      .benutzer = gefunden->benutzer,
      .passwort = std::nullopt,
      .privat = std::move(paar.privat),
      .passphrase = tresor::kdbx::SecretString(""),
      .schluesselDatei = std::string(),
  };
  // The public key is answered only once the record is stored, so the page doesn't get one whose
  // private half failed to reach the vault.
  KV_TRY(tresor::ssh_eintrag_speichern(*k.state.tresor, neu));
  return ok(std::move(paar.oeffentlich));
}

}  // namespace kv::app
