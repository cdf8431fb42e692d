#include "app/ssh_befehle.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "app/app_state.hpp"
#include "ssh/sitzung.hpp"
#include "ssh/zwischenablage.hpp"
#include "util/ergebnis.hpp"

namespace kv::app {
namespace {

// A secret argument; the plain copy the reader made is wiped.
std::expected<std::optional<Geheim>, BefehlFehler> geheim_arg(Befehlskontext& k, std::string_view key) {
  KV_TRY_ASSIGN(auto text, k.arg_optional<std::string>(key));
  if (!text) return std::optional<Geheim>{};
  std::optional<Geheim> g{Geheim(*text)};
  OPENSSL_cleanse(text->data(), text->size());
  return g;
}

// Every argument of a connect, in the command table's order.
std::expected<ssh::SshVerbindenArgumente, BefehlFehler> verbinden_argumente(Befehlskontext& k) {
  ssh::SshVerbindenArgumente a;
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
  KV_TRY_ASSIGN(ssh::SshVerbindenArgumente a, verbinden_argumente(k));
  if (!k.state.sitzung) return std::unexpected(ApiFehler::not_logged_in());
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
  ssh::ssh_sitzung_beenden(*k.state.ssh, id);
  return ok();
}

BefehlErgebnis ssh_antwort_hostschluessel(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(bool annehmen, k.arg<bool>("annehmen"));
  KV_TRY(k.state.ssh->rueckfragen.beantworten(id, ssh::RueckfrageAntwort(annehmen)));
  return ok();
}

BefehlErgebnis ssh_antwort_abfrage(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto antworten, k.arg_optional<std::vector<std::string>>("antworten"));
  KV_TRY(k.state.ssh->rueckfragen.beantworten(id, ssh::RueckfrageAntwort(std::move(antworten))));
  return ok();
}

framework::AntwortJson tunnel_eintrag_bilden(std::uint16_t lokal_port, const ssh::LaufenderTunnel& t) {
  framework::AntwortJson j = framework::AntwortJson::object();
  j["lokalPort"] = lokal_port;
  j["zielPort"] = t.ziel_port;
  j["url"] = "http://localhost:" + std::to_string(lokal_port) + "/";
  j["aufrufe"] = t.zaehler->aufrufe.load();
  j["fehler"] = t.zaehler->fehler.load();
  std::lock_guard lock(t.zaehler->mutex);
  j["letzterFehler"] = t.zaehler->letzter_fehler ? framework::AntwortJson(*t.zaehler->letzter_fehler) : nullptr;
  return j;
}

BefehlErgebnis ssh_tunnel_liste(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto sitzung, ssh::ssh_sitzung_holen(*k.state.ssh, id));
  // The table is ordered by the local port, so the list comes out ascending.
  framework::AntwortJson liste = framework::AntwortJson::array();
  std::lock_guard lock(sitzung->tunnel_mutex);
  for (const auto& [port, tunnel] : sitzung->tunnel) liste.push_back(tunnel_eintrag_bilden(port, tunnel));
  return ok(std::move(liste));
}

BefehlErgebnis ssh_tunnel_schliessen(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(std::uint16_t lokal_port, k.arg<std::uint16_t>("lokalPort"));
  KV_TRY_ASSIGN(auto sitzung, ssh::ssh_sitzung_holen(*k.state.ssh, id));
  std::optional<ssh::LaufenderTunnel> geschlossen;
  {
    std::lock_guard lock(sitzung->tunnel_mutex);
    auto knoten = sitzung->tunnel.extract(lokal_port);
    if (!knoten.empty()) geschlossen = std::move(knoten.mapped());
  }
  // The listener stops outside the table lock: its tasks may take it on their way out.
  if (geschlossen && geschlossen->abbrechen) geschlossen->abbrechen();
  return ok();
}

BefehlErgebnis ssh_zwischenablage_lesen(Befehlskontext& k) {
  framework::App& app = k.app;
  KV_TRY_ASSIGN(std::string text, ssh::zwischenablage_mit_zeitlimit("Zwischenablage nicht lesbar", "Clipboard not readable",
                                                                   [&app] { return app.zwischenablage_text_lesen(); }));
  return ok(std::move(text));
}

BefehlErgebnis ssh_zwischenablage_schreiben(Befehlskontext& k) {
  KV_TRY_ASSIGN(std::string text, k.arg<std::string>("text"));
  framework::App& app = k.app;
  KV_TRY(ssh::zwischenablage_mit_zeitlimit("Zwischenablage nicht beschreibbar", "Clipboard not writable",
                                           [&app, text = std::move(text)]() -> std::expected<std::string, std::string> {
                                             auto r = app.zwischenablage_text(text);
                                             if (!r) return std::unexpected(r.error());
                                             return std::string();
                                           }));
  return ok();
}

}  // namespace kv::app
