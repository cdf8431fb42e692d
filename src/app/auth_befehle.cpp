/*
 * Connects the page's authenticator commands to the vault: each one that takes arguments reads
 * them from the command context, passes them on with the vault where it is needed, and returns the
 * result or the first error. Copying a code also starts a timer that empties the clipboard later.
 * An import runs over several commands: auth_import_pruefen returns a preview, then
 * auth_import_uebernehmen takes a selection or auth_import_verwerfen drops it.
 */
#include "app/auth_befehle.hpp"

#include <charconv>

#include "app/app_state.hpp"
#include "auth_import/import.hpp"
#include "authenticator/authenticator.hpp"
#include "runtime/laufzeit.hpp"
#include "tresor/dienste_auth.hpp"
#include "tresor/kdbx/bytes.hpp"
#include "util/test_umgebung.hpp"

namespace kv::app {
namespace {

// How long a copied code stays on the clipboard (tests may shorten it).
std::chrono::milliseconds code_leeren_nach() {
  if (auto ms = test_einstellung("KORVANE_AUTH_LEEREN_MS")) {
    long long n = 0;
    // A value that does not start with a number, or a negative one, falls through to the 30 s
    // below.
    if (std::from_chars(ms->data(), ms->data() + ms->size(), n).ec == std::errc{} && n >= 0)
      return std::chrono::milliseconds(n);
  }
  return std::chrono::seconds(30);
}

}  // namespace

BefehlErgebnis auth_liste(Befehlskontext& k) {
  // auth_kopieren takes its time from code_zeit as well, so the listed and the copied code follow
  // the same clock.
  KV_TRY_ASSIGN(auto zeilen, authenticator::auth_liste(*k.state.tresor, authenticator::code_zeit()));
  return ok(std::move(zeilen));
}

BefehlErgebnis auth_reihenfolge(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY_ASSIGN(auto n, authenticator::auth_reihenfolge(*k.state.tresor, ids));
  return ok(n);
}

BefehlErgebnis auth_hinzufuegen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto eingabe_roh, k.arg<std::string>("eingabe"));
  // Wrapped before the other arguments are read, so that an early return for a missing titel or
  // konto already finds the input in a SecretString.
  const tresor::kdbx::SecretString eingabe(std::move(eingabe_roh));
  KV_TRY_ASSIGN(auto titel, k.arg<std::string>("titel"));
  KV_TRY_ASSIGN(auto konto, k.arg<std::string>("konto"));
  KV_TRY_ASSIGN(auto id, authenticator::auth_hinzufuegen(*k.state.tresor, eingabe.view(), titel, konto));
  return ok(std::move(id));
}

BefehlErgebnis auth_entfernen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(tresor::auth_eintraege_entfernen(*k.state.tresor, {id}));
  return ok();
}

BefehlErgebnis auth_entfernen_viele(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ids, k.arg<std::vector<std::string>>("ids"));
  KV_TRY(tresor::auth_eintraege_entfernen(*k.state.tresor, ids));
  // Counts the ids passed in, not the entries found.
  return ok(ids.size());
}

BefehlErgebnis auth_kopieren(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto code, authenticator::auth_code_zum_kopieren(*k.state.tresor, id, authenticator::code_zeit()));
  // When copying fails, no timer is started.
  if (auto r = k.app.zwischenablage_geheim(code); !r) return std::unexpected(ApiFehler::other(r.error()));
  // code is captured by value because it must outlive this call, app by reference. The application
  // therefore has to outlive the timer, which is why SpaeteresLeeren::beenden must run before it
  // ends.
  k.state.zwischenablage_leeren.starten(code_leeren_nach(), [&app = k.app, code] {
    auto jetzt = app.zwischenablage_text_lesen();
    // Emptied only while it still holds this code: if the user has copied something else within
    // the 30 s, that stays.
    if (jetzt && *jetzt == code) (void)app.zwischenablage_text("");
  });
  return ok();
}

BefehlErgebnis auth_uhr(Befehlskontext&) { return ok(authenticator::auth_uhr()); }

BefehlErgebnis auth_notfall(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto master_roh, k.arg<std::string>("master"));
  const tresor::kdbx::SecretString master(std::move(master_roh));
  KV_TRY_ASSIGN(auto zeilen, authenticator::auth_notfall(*k.state.tresor, master.view()));
  return ok(std::move(zeilen));
}

BefehlErgebnis auth_import_pruefen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto quelle, k.arg<auth_import::ImportQuelle>("quelle"));
  KV_TRY_ASSIGN(auto passwort, k.arg_optional<std::string>("passwort"));
  KV_TRY_ASSIGN(auto anhaengen, k.arg<bool>("anhaengen"));
  KV_TRY_ASSIGN(auto vorschau, auth_import::auth_import_pruefen(*k.state.tresor, k.app.datenordner(), quelle,
                                                                std::move(passwort), anhaengen));
  return ok(std::move(vorschau));
}

BefehlErgebnis auth_import_uebernehmen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto auswahl, k.arg<std::vector<std::uint64_t>>("auswahl"));
  KV_TRY_ASSIGN(auto n, auth_import::auth_import_uebernehmen(*k.state.tresor, auswahl));
  return ok(n);
}

BefehlErgebnis auth_import_verwerfen(Befehlskontext&) {
  auth_import::auth_import_verwerfen();
  return ok();
}

}  // namespace kv::app
