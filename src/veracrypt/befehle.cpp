/*
 * Turns the page's container commands into calls of the container operations. A command reads its
 * arguments from the command context, where the first one that fails ends it, builds the Umgebung
 * from the application, the session and the device name, and passes the shared container state on
 * where the operation needs it. The two `antwort` overloads then turn the result into the page's
 * answer or a command error. The rules for passwords, sizes and locks are left to the operations.
 */
#include "veracrypt/befehle.hpp"

#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "veracrypt/ablaeufe.hpp"

namespace kv::veracrypt {

namespace {

// The clock is not named here, so it keeps its default `jetzt`.
Umgebung umgebung_von(app::Befehlskontext& k) { return Umgebung{k.app, k.state.sitzung, k.state.container->geraet}; }

// The value is moved into the JSON answer, so `r` is taken by value and is spent afterwards.
template <class T>
app::BefehlErgebnis antwort(std::expected<T, ApiFehler> r) {
  if (!r) return std::unexpected(app::BefehlFehler(std::move(r).error()));
  return app::ok(framework::AntwortJson(std::move(*r)));
}

// Chosen over the template for results without a value, because a plain function wins when both
// match equally; the template would have no value to convert.
app::BefehlErgebnis antwort(std::expected<void, ApiFehler> r) {
  if (!r) return std::unexpected(app::BefehlFehler(std::move(r).error()));
  return app::ok();
}

}  // namespace

app::BefehlErgebnis container_tool(app::Befehlskontext& k) {
  return app::ok(status_json(container_werkzeug(k.app, *k.state.container)));
}

app::BefehlErgebnis container_list(app::Befehlskontext& k) {
  return antwort(container_liste(umgebung_von(k), *k.state.container));
}

app::BefehlErgebnis container_create(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto groesse, k.arg<std::uint64_t>("sizeMb"));
  KV_TRY_ASSIGN(auto passwort, k.arg<std::string>("password"));
  KV_TRY_ASSIGN(auto verschluesselung, k.arg<std::string>("encryption"));
  KV_TRY_ASSIGN(auto hash, k.arg<std::string>("hash"));
  KV_TRY_ASSIGN(auto schluessel, k.arg_optional<std::string>("keyfile"));
  return antwort(container_anlegen(umgebung_von(k), {name, groesse, passwort, verschluesselung, hash, schluessel}));
}

app::BefehlErgebnis container_import(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto lokal, k.arg<std::string>("local"));
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  // Answers a bad name before the path is handed to gewaehlte_pfade_einloesen.
  if (auto r = container_name_pruefen(name); !r) return antwort(std::move(r));
  // The path arrives as plain text from the page, so it has to pass this step before
  // container_uebernehmen reads the file. The call takes a span, hence the span of one.
  KV_TRY(gewaehlte_pfade_einloesen(k.app, std::span(&lokal, 1)));
  return antwort(container_uebernehmen(umgebung_von(k), lokal, name));
}

app::BefehlErgebnis container_open(app::Befehlskontext& k) {
  Oeffnen o;
  KV_TRY_ASSIGN(o.name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(o.target, k.arg<std::string>("target"));
  // Password and key file may each be absent and then stay empty optionals, whereas `readonly` and
  // `force` must be sent.
  KV_TRY_ASSIGN(o.passwort, k.arg_optional<std::string>("password"));
  KV_TRY_ASSIGN(o.schluesseldatei, k.arg_optional<std::string>("keyfile"));
  KV_TRY_ASSIGN(o.readonly, k.arg<bool>("readonly"));
  KV_TRY_ASSIGN(o.force, k.arg<bool>("force"));
  return antwort(container_oeffnen_kern(umgebung_von(k), *k.state.container, o));
}

app::BefehlErgebnis container_close(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  KV_TRY_ASSIGN(auto force, k.arg<bool>("force"));
  return antwort(container_schliessen_kern(umgebung_von(k), *k.state.container, name, force));
}

app::BefehlErgebnis container_close_all(app::Befehlskontext& k) {
  return antwort(container_alle_schliessen(umgebung_von(k), *k.state.container));
}

app::BefehlErgebnis container_rescue(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto force, k.arg<bool>("force"));
  return antwort(container_retten(umgebung_von(k), *k.state.container, force));
}

app::BefehlErgebnis container_delete(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto name, k.arg<std::string>("name"));
  return antwort(container_loeschen(umgebung_von(k), *k.state.container, name));
}

}  // namespace kv::veracrypt
