/*
 * Turns the arguments of one connect into finished connection data and passes them to the session
 * core. ssh_verbinden_ausfuehren runs the steps in a fixed order, and the first one that fails
 * ends the connect with its own error. One SshVerbindungsdaten value travels through the steps: it
 * is read or assembled, then overridden, then given its gateway. Shared state is touched in two
 * places, the vault under its holder's mutex and the saved parameters under
 * verbindungsdaten_mutex, and these two locks are not nested here.
 */
#include "ssh/verbinden.hpp"

#include <mutex>
#include <utility>

#include "api/dienst_basis.hpp"
#include "api/geraet.hpp"
#include "api/konto.hpp"
#include "tresor/dienste.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/uuid.hpp"
#include "ssh/adresse.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::ssh {
namespace {

// Strict on purpose of the check: a missing member, null, the number 1 or the text "true" all
// count as false. The type is tested before get<bool>, which would throw on another type.
bool wahr(const nlohmann::ordered_json& objekt, const char* name) {
  auto it = objekt.find(name);
  return it != objekt.end() && it->is_boolean() && it->get<bool>();
}

// A field's value when it holds anything besides white space, untrimmed.
std::optional<std::string_view> sichtbares_feld(const tresor::kdbx::Entry& e, std::string_view name) {
  auto wert = tresor::feld(e, name);
  // Trimming only decides presence: " pw 1 " comes back with its blanks, while "   " counts as
  // absent.
  if (!wert || leerraum::unicode_trimmen(*wert).empty()) return std::nullopt;
  return wert;
}

std::optional<Geheim> geheimes_feld(const tresor::kdbx::Entry& e, std::string_view name) {
  if (auto w = sichtbares_feld(e, name)) return Geheim(*w);
  return std::nullopt;
}

// Compares single bytes against ASCII ranges, so the locale has no influence and the bytes of a
// multi-byte UTF-8 character fail.
bool container_zeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The saved parameters of the id, without a gateway (a fresh one is built).
// Parameters from an earlier open state of the vault do not count.
std::optional<SshVerbindungsdaten> gespeicherte_verbindungsdaten(SshZustand& z, const std::string& id,
                                                                 std::uint64_t generation) {
  std::lock_guard lock(z.verbindungsdaten_mutex);
  auto it = z.verbindungsdaten.find(id);
  if (it == z.verbindungsdaten.end()) return std::nullopt;
  // The generation matters only for parameters read from the vault; those typed by the user pass
  // with any generation.
  if (it->second.aus_tresor && it->second.tresor_generation != generation) return std::nullopt;
  // Works on a copy, so dropping the gateway and the caller's later overrides leave the saved
  // record unchanged.
  SshVerbindungsdaten kopie = it->second;
  kopie.gateway.reset();
  return kopie;
}

}  // namespace

std::expected<void, ApiFehler> ssh_recht_entscheiden(const nlohmann::ordered_json& antwort) {
  if (!antwort.is_object() || antwort.empty()) return std::unexpected(ApiFehler::forbidden());
  // Tested first, so an answer in which both members are true grants the right.
  if (wahr(antwort, "erlaubt")) return {};
  if (wahr(antwort, "zwei_faktor_noetig"))
    return std::unexpected(ApiFehler::other("Für die SSH-Konsole muss die 2-Faktor-Anmeldung eingerichtet sein.",
                                            "Two-factor sign-in must be set up for the SSH console."));
  return std::unexpected(ApiFehler::forbidden());
}

std::expected<void, ApiFehler> ssh_recht_pruefen(api::ApiSitzung& s) {
  KV_TRY_ASSIGN(auto antwort, api::konto_anfrage(s, "GET", "konto/ssh", std::nullopt));
  return ssh_recht_entscheiden(antwort);
}

std::expected<SshVerbindungsdaten, TresorLesefehler> tresor_verbindungsdaten(tresor::TresorHalter* h,
                                                                             std::string_view kennung) {
  // Errors built here end the connect; those from ersetzbar below let the caller try the saved
  // parameters.
  auto endgueltig = [](ApiFehler f) { return std::unexpected(TresorLesefehler{std::move(f), false}); };
  if (!h) return endgueltig(tresor::kTresorGesperrtEntsperren.fehler());
  // Held until the return, because e points into the open vault and the field views are read from
  // it.
  std::lock_guard lock(h->mutex);
  const tresor::TresorOffen* z = tresor::offen(h->zustand);
  if (!z) return endgueltig(tresor::kTresorGesperrtEntsperren.fehler());
  // Carries the generation seen under this lock, so the fallback is compared with the same open
  // state that the failed read met.
  auto ersetzbar = [h](ApiFehler f) { return std::unexpected(TresorLesefehler{std::move(f), true, h->generation}); };
  auto uuid = tresor::kdbx::uuid_from_text(kennung);
  if (!uuid) return ersetzbar(ApiFehler::other("Ungültige Kennung.", "Invalid ID."));
  const tresor::kdbx::Entry* e = tresor::kdbx::find_entry(z->db.root, *uuid);
  if (!e) return endgueltig(ApiFehler::not_found(std::string(kennung)));
  auto adresse = ssh_adresse_lesen(tresor::feld(*e, "URL").value_or(""));
  if (!adresse)
    return ersetzbar(ApiFehler::other("Der Eintrag hat keine gültige Adresse (ssh://host:port).",
                                      "The entry has no valid address (ssh://host:port)."));
  SshVerbindungsdaten d;
  d.host = std::move(adresse->host);
  d.port = adresse->port;
  // Unlike the secrets, a user name of blanks is kept as it is; a missing one becomes empty text.
  d.benutzer = std::string(tresor::feld(*e, "UserName").value_or(""));
  d.passwort = geheimes_feld(*e, "Password");
  d.schluessel = geheimes_feld(*e, "SSH-Privatschluessel");
  if (auto datei = sichtbares_feld(*e, "SSH-Schluesseldatei")) d.schluesselDatei = std::string(*datei);
  d.passphrase = geheimes_feld(*e, "SSH-Passphrase");
  d.aus_tresor = true;
  d.tresor_generation = h->generation;
  return d;
}

std::expected<SshVerbindungsdaten, ApiFehler> verbindungsdaten_zusammenstellen(const SshVerbindenArgumente& a,
                                                                               tresor::TresorHalter* h,
                                                                               SshZustand& zustand) {
  if (!a.tresor) {
    SshVerbindungsdaten d;
    d.host = a.host.value_or("");
    // The default applies only to an absent port; a given 0 stays 0. Credentials are not filled
    // here but by argumente_uebernehmen.
    d.port = a.port.value_or(22);
    d.benutzer = a.benutzer.value_or("");
    return d;
  }
  auto gelesen = tresor_verbindungsdaten(h, *a.tresor);
  if (gelesen) return std::move(*gelesen);
  if (gelesen.error().rueckfall_erlaubt)
    if (auto gespeichert = gespeicherte_verbindungsdaten(zustand, a.id, gelesen.error().generation))
      return std::move(*gespeichert);
  // Without a usable saved record the caller gets the error of the vault read itself.
  return std::unexpected(std::move(gelesen.error().fehler));
}

// A single blank counts as given and replaces the field. The private key text in schluessel has no
// argument, so the vault's value stays.
void argumente_uebernehmen(SshVerbindungsdaten& d, const SshVerbindenArgumente& a) {
  if (a.passwort && !a.passwort->leer()) d.passwort = *a.passwort;
  if (a.schluesselDatei && !a.schluesselDatei->empty()) d.schluesselDatei = *a.schluesselDatei;
  if (a.passphrase && !a.passphrase->leer()) d.passphrase = *a.passphrase;
}

std::expected<std::optional<std::string>, ApiFehler> container_kennung(std::string_view host) {
  const std::string_view ziel = leerraum::unicode_trimmen(host);
  // The prefix is case-sensitive and decides the kind of target: "CT:abc" is a direct host, but
  // "ct:" alone is a container target with an empty id and fails below.
  if (!ziel.starts_with("ct:")) return std::nullopt;
  const std::string_view kennung = ziel.substr(3);
  bool gueltig = !kennung.empty() && kennung.size() <= 40;
  for (char c : kennung) gueltig = gueltig && container_zeichen(c);
  if (!gueltig) return std::unexpected(ApiFehler::other("Ungültige Container-Kennung.", "Invalid container ID."));
  return std::string(kennung);
}

// Swaps the scheme and copies other characters one by one, so host and port survive. The path
// brings its own leading slash.
std::string gateway_adresse(std::string_view basis) {
  std::string url;
  for (std::size_t i = 0; i < basis.size();) {
    if (basis.substr(i).starts_with("https://")) {
      url += "wss://";
      i += 8;
    } else {
      url += basis[i++];
    }
  }
  return url + "/api/v2/user/ct/ssh";
}

std::expected<void, ApiFehler> gateway_setzen(SshVerbindungsdaten& d, api::ApiSitzung& s) {
  KV_TRY_ASSIGN(auto kennung, container_kennung(d.host));
  // Direct targets leave before a token is requested, so they do not depend on one.
  if (!kennung) return {};
  KV_TRY_ASSIGN(Geheim token, api::token_gueltig(s, false));
  d.gateway = ContainerZugang{.url = gateway_adresse(dienst_basis()),
                              .token = std::move(token),
                              .geraet = api::geraete_kopf_wert(s).value_or(""),
                              .container = std::move(*kennung)};
  return {};
}

std::expected<void, ApiFehler> ssh_verbinden_ausfuehren(api::ApiSitzung& sitzung, tresor::TresorHalter* halter,
                                                        const std::shared_ptr<SshZustand>& zustand,
                                                        SshVerbindenArgumente a, const Sitzungskern& kern) {
  KV_TRY(ssh_recht_pruefen(sitzung));
  KV_TRY_ASSIGN(SshVerbindungsdaten daten, verbindungsdaten_zusammenstellen(a, halter, *zustand));
  // Must follow the assembly, which would otherwise overwrite the user's credentials with the
  // vault's.
  argumente_uebernehmen(daten, a);
  KV_TRY(gateway_setzen(daten, sitzung));
  return kern(zustand, a.id, std::move(daten), std::move(a.bleibend), std::move(a.kanal), a.cols, a.rows);
}

void tresor_verbindungsdaten_vergessen(SshZustand& z) {
  std::lock_guard lock(z.verbindungsdaten_mutex);
  // Ignores the generation: a record goes because of its origin, however recent it is.
  std::erase_if(z.verbindungsdaten, [](const auto& eintrag) { return eintrag.second.aus_tresor; });
}

}  // namespace kv::ssh
