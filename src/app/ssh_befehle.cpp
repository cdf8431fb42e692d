/*
 * Translates the page's SSH calls into calls on the session state in k.state.ssh. Each handler
 * reads its arguments first and returns at the first bad one, so a refused call touches no
 * session. Connecting and opening a tunnel also need a logged-in account; the other commands work
 * on the id alone. A connect may raise a question, which a later, separate command answers through
 * rueckfragen under the same id. The clipboard commands use no session and go to the framework
 * under a time limit.
 */
#include "app/ssh_befehle.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "app/app_state.hpp"
#include "ssh/sitzung.hpp"
#include "ssh/tunnel.hpp"
#include "ssh/zwischenablage.hpp"
#include "util/ergebnis.hpp"

namespace kv::app {
namespace {

// A secret argument; the plain copy the reader made is wiped.
std::expected<std::optional<Geheim>, BefehlFehler> geheim_arg(Befehlskontext& k, std::string_view key) {
  // An absent argument gives an empty optional, not an empty secret, so the connect can tell "no
  // password" from "a blank password".
  KV_TRY_ASSIGN(auto text, k.arg_optional<std::string>(key));
  if (!text) return std::optional<Geheim>{};
  std::optional<Geheim> g{Geheim(*text)};
  // Must come after the Geheim is built, because it overwrites the text it was built from.
  // OPENSSL_cleanse is used since a compiler may drop a plain memset on memory that is not read
  // again.
  OPENSSL_cleanse(text->data(), text->size());
  return g;
}

// Every argument of a connect, in the command table's order.
std::expected<ssh::SshVerbindenArgumente, BefehlFehler> verbinden_argumente(Befehlskontext& k) {
  ssh::SshVerbindenArgumente a;
  // The order decides which argument a refusal names when several are bad. Only id, cols, rows and
  // kanal are required; the rest may be absent.
  KV_TRY_ASSIGN(a.id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(a.tresor, k.arg_optional<std::string>("tresor"));
  KV_TRY_ASSIGN(a.host, k.arg_optional<std::string>("host"));
  KV_TRY_ASSIGN(a.port, k.arg_optional<std::uint16_t>("port"));
  KV_TRY_ASSIGN(a.benutzer, k.arg_optional<std::string>("benutzer"));
  KV_TRY_ASSIGN(a.passwort, geheim_arg(k, "passwort"));
  KV_TRY_ASSIGN(a.schluesselDatei, k.arg_optional<std::string>("schluesselDatei"));
  KV_TRY_ASSIGN(a.passphrase, geheim_arg(k, "passphrase"));
  KV_TRY_ASSIGN(a.cols, k.arg<std::uint32_t>("cols"));
  KV_TRY_ASSIGN(a.rows, k.arg<std::uint32_t>("rows"));
  KV_TRY_ASSIGN(a.bleibend, k.arg_optional<std::string>("bleibend"));
  KV_TRY_ASSIGN(a.kanal, k.kanal("kanal"));
  return a;
}

}  // namespace

BefehlErgebnis ssh_verbinden_mit(Befehlskontext& k, const ssh::Sitzungskern& kern) {
  // Read before the login check, so a malformed call is reported as such even when nobody is
  // logged in.
  KV_TRY_ASSIGN(ssh::SshVerbindenArgumente a, verbinden_argumente(k));
  if (!k.state.sitzung) return std::unexpected(ApiFehler::not_logged_in());
  // The vault goes over as a plain pointer and may be null, while the account session was checked
  // just above. The arguments are moved, so the secrets in them are handed on.
  KV_TRY(ssh::ssh_verbinden_ausfuehren(*k.state.sitzung, k.state.tresor.get(), k.state.ssh, std::move(a), kern));
  return ok();
}

BefehlErgebnis ssh_verbinden(Befehlskontext& k) { return ssh_verbinden_mit(k, ssh::ssh_sitzung_aufbauen); }

BefehlErgebnis ssh_eingabe(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::string daten, k.arg<std::string>("daten"));
  KV_TRY(ssh::ssh_eingabe(*k.state.ssh, id, daten));
  return ok();
}

BefehlErgebnis ssh_groesse(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::uint32_t cols, k.arg<std::uint32_t>("cols"));
  KV_TRY_ASSIGN(std::uint32_t rows, k.arg<std::uint32_t>("rows"));
  KV_TRY(ssh::ssh_groesse(*k.state.ssh, id, cols, rows));
  return ok();
}

BefehlErgebnis ssh_trennen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  // Gives no error to pass on: an id without an open session is answered with null like any other.
  ssh::ssh_sitzung_beenden(*k.state.ssh, id);
  return ok();
}

BefehlErgebnis ssh_antwort_hostschluessel(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(bool annehmen, k.arg<bool>("annehmen"));
  // Fails when no question waits under the id, for example when it has already been answered.
  KV_TRY(k.state.ssh->rueckfragen.beantworten(id, ssh::RueckfrageAntwort(annehmen)));
  return ok();
}

BefehlErgebnis ssh_antwort_abfrage(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  // Absent and null both become an empty optional, which is a different answer from an empty list;
  // the question's asker receives that difference unchanged.
  KV_TRY_ASSIGN(auto antworten, k.arg_optional<std::vector<std::string>>("antworten"));
  KV_TRY(k.state.ssh->rueckfragen.beantworten(id, ssh::RueckfrageAntwort(std::move(antworten))));
  return ok();
}

BefehlErgebnis ssh_tunnel_oeffnen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::uint16_t ziel_port, k.arg<std::uint16_t>("zielPort"));
  KV_TRY_ASSIGN(std::optional<std::uint16_t> lokal_port, k.arg_optional<std::uint16_t>("lokalPort"));
  if (!k.state.sitzung) return std::unexpected(ApiFehler::not_logged_in());
  // The right is checked after the login, whose session it needs, and before the tunnel, so an
  // account without it opens no port.
  KV_TRY(ssh::ssh_recht_pruefen(*k.state.sitzung));
  // A missing lokalPort is passed as 0, so leaving it out and sending 0 mean the same.
  KV_TRY_ASSIGN(framework::AntwortJson eintrag, ssh::tunnel_oeffnen(*k.state.ssh, id, ziel_port, lokal_port.value_or(0)));
  return ok(std::move(eintrag));
}

BefehlErgebnis ssh_tunnel_liste(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(framework::AntwortJson liste, ssh::tunnel_liste(*k.state.ssh, id));
  return ok(std::move(liste));
}

BefehlErgebnis ssh_tunnel_schliessen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::uint16_t lokal_port, k.arg<std::uint16_t>("lokalPort"));
  KV_TRY(ssh::tunnel_schliessen(*k.state.ssh, id, lokal_port));
  return ok();
}

BefehlErgebnis ssh_zwischenablage_lesen(Befehlskontext& k) {
  // Bound to a name of its own so that the lambda refers to the application and not to the command
  // context k.
  framework::App& app = k.app;
  KV_TRY_ASSIGN(std::string text, ssh::zwischenablage_mit_zeitlimit("Zwischenablage nicht lesbar", "Clipboard not readable",
                                                                   [&app] { return app.zwischenablage_text_lesen(); }));
  return ok(std::move(text));
}

BefehlErgebnis ssh_zwischenablage_schreiben(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string text, k.arg<std::string>("text"));
  framework::App& app = k.app;
  // The lambda owns the text by move and so depends on no local of this handler. The time-limit
  // helper is given a function with a string result; writing has none, so success is an empty
  // string that is then dropped.
  KV_TRY(ssh::zwischenablage_mit_zeitlimit("Zwischenablage nicht beschreibbar", "Clipboard not writable",
                                           [&app, text = std::move(text)]() -> std::expected<std::string, std::string> {
                                             auto r = app.zwischenablage_text(text);
                                             if (!r) return std::unexpected(r.error());
                                             return std::string();
                                           }));
  return ok();
}

}  // namespace kv::app
