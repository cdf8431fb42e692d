/*
 * Reads the page's arguments for creating, importing, showing and comparing vaults and hands them
 * to the tresor services together with the vault of the app state. A master password is moved into
 * a SecretString as soon as it is read, and the service gets a view of it, so that local must live
 * until the call returns. Creating and importing answer the vault's status; service errors go back
 * unchanged.
 */
#include "app/tresor_anlegen_befehle.hpp"

#include "app/app_state.hpp"
#include "tresor/anlegen.hpp"
#include "tresor/baum.hpp"
#include "tresor/vergleichen.hpp"
#include "tresor/zurueckholen.hpp"

namespace kv::app {
namespace {

BefehlErgebnis als_status(std::expected<tresor::TresorStatus, ApiFehler> s) {
  if (!s) return std::unexpected(s.error());
  return ok(tresor::tresor_status_json(*s));
}

}  // namespace

BefehlErgebnis tresor_create(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto master, k.arg<std::string>("master"));
  tresor::kdbx::SecretString pw(std::move(master));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  return als_status(tresor::tresor_anlegen(*k.state.tresor, pw.view(), keyfile));
}

BefehlErgebnis tresor_import(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto local, k.arg<std::string>("local"));
  KV_TRY_ASSIGN(auto master, k.arg<std::string>("master"));
  tresor::kdbx::SecretString pw(std::move(master));
  KV_TRY_ASSIGN(auto keyfile, k.arg_optional<std::string>("keyfile"));
  return als_status(tresor::tresor_importieren(*k.state.tresor, local, pw.view(), keyfile));
}

// Only to a path the user picked in our save dialog, each pick good for one file.
BefehlErgebnis tresor_keyfile_create(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  // Redeeming uses up the pick before the file is created, so if creating fails, the user has to
  // pick the path again.
  if (!k.app.speicherpfad_einloesen(pfad))
    return std::unexpected(ApiFehler::other("Dieser Pfad wurde nicht im Speichern-Dialog gewählt.",
                                            "This path was not chosen in the save dialog."));
  KV_TRY(tresor::schluesseldatei_anlegen(pfad));
  return ok();
}

BefehlErgebnis tresor_tree(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto baum, tresor::tresor_baum(*k.state.tresor));
  return ok(std::move(baum));
}

BefehlErgebnis tresor_sicherung_vergleichen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto liste, tresor::tresor_sicherung_vergleichen(*k.state.tresor, name));
  auto out = framework::AntwortJson::array();
  for (const auto& a : liste) out.push_back(tresor::abweichung_json(a));
  return ok(std::move(out));
}

BefehlErgebnis tresor_eintraege_zurueckholen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY_ASSIGN(auto anzahl, tresor::tresor_eintraege_zurueckholen(*k.state.tresor, name, ids));
  // The cast fixes the answer as an unsigned 64-bit JSON number, whatever type the service counts
  // in.
  return ok(static_cast<std::uint64_t>(anzahl));
}

}  // namespace kv::app
