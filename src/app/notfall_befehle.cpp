/*
 * Command handlers for the emergency sheet: they take the arguments out of the call, pass them
 * with the shared tresor to the functions in notfall, and turn the result into an answer. A
 * handler stops at its first failing step, whose error becomes the answer. JSON arguments go
 * through satz_arg, files arrive as the raw body with their names in header lines, and the
 * handlers that answer with the document list share uebersicht.
 */
#include "app/notfall_befehle.hpp"

#include "app/app_state.hpp"
#include "notfall/ablage.hpp"
#include "notfall/ausdruck.hpp"
#include "notfall/dokumente.hpp"
#include "notfall/speichern.hpp"

namespace kv::app {
namespace {

// A record argument read by its own reader; a fault is the framework's argument error.
template <class Leser>
auto satz_arg(Befehlskontext& k, std::string_view key, Leser lesen)
    -> std::expected<typename decltype(lesen(nlohmann::json()))::value_type, BefehlFehler> {
  KV_TRY_ASSIGN(auto roh, k.arg<nlohmann::json>(key));
  auto r = lesen(roh);
  // The reader's error is wrapped with the argument's key and the command name, so the caller
  // learns which argument was refused.
  if (!r) return std::unexpected(BefehlFehler::rahmen(argument_fehler(key, k.aufruf.befehl, r.error())));
  return std::move(*r);
}

// The text must already be complete JSON; parsing it makes the answer a JSON value and not a
// quoted string.
BefehlErgebnis json_text(const std::string& text) { return ok(framework::AntwortJson::parse(text)); }

BefehlErgebnis uebersicht(const std::vector<notfall::Dokument>& liste) {
  return json_text(notfall::dokument_uebersicht(liste));
}

ApiFehler ungueltige_anfrage() { return ApiFehler::other("Ungültige Anfrage."); }

}  // namespace

BefehlErgebnis notfall_laden(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto text, notfall::notfall_laden(*k.state.tresor));
  return json_text(text);
}

BefehlErgebnis notfall_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto blatt, satz_arg(k, "blatt", notfall::blatt_lesen));
  // Both arguments are read before anything is saved, so a malformed pin leaves the stored sheet
  // as it was.
  KV_TRY_ASSIGN(auto pin, satz_arg(k, "pin", notfall::pin_aktion_lesen));
  KV_TRY_ASSIGN(auto text, notfall::notfall_speichern(*k.state.tresor, std::move(blatt), std::move(pin)));
  return json_text(text);
}

BefehlErgebnis notfall_loeschen(Befehlskontext& k) {
  KV_TRY(notfall::notfallblatt_loeschen(*k.state.tresor));
  return ok();
}

BefehlErgebnis notfall_dokumente(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto liste, notfall::notfall_dokumente_lesen(*k.state.tresor));
  return uebersicht(liste);
}

BefehlErgebnis notfall_dokument_hinzufuegen(Befehlskontext& k) {
  // The file's bytes are the body itself, so a call without a raw body is refused before koerper()
  // is used.
  if (!k.roh()) return std::unexpected(ungueltige_anfrage());
  auto titel = notfall::anfrage_kopf_lesen(k.aufruf.kopfzeilen, "titel");
  auto name = notfall::anfrage_kopf_lesen(k.aufruf.kopfzeilen, "name");
  KV_TRY_ASSIGN(auto liste, notfall::notfall_dokument_hinzufuegen(*k.state.tresor, k.koerper(), std::move(titel),
                                                                  std::move(name)));
  return uebersicht(liste);
}

BefehlErgebnis notfall_dokument_entfernen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto liste, notfall::notfall_dokument_entfernen(*k.state.tresor, id));
  return uebersicht(liste);
}

BefehlErgebnis notfall_dokument_lesen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto bytes, notfall::notfall_dokument_lesen(*k.state.tresor, id));
  return framework::Antwortwert(framework::Binaer{std::move(bytes)});
}

BefehlErgebnis notfall_dokument_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto pfad, notfall::notfall_dokument_speichern(k.app, *k.state.tresor, id));
  // An unset pfad is not an error: the answer is then a plain ok without a path.
  if (!pfad) return ok();
  return ok(*pfad);
}

BefehlErgebnis notfall_pdf_speichern(Befehlskontext& k) {
  if (!k.roh()) return std::unexpected(ungueltige_anfrage());
  KV_TRY_ASSIGN(auto pfad,
                notfall::notfall_pdf_speichern(k.app, k.koerper(), notfall::anfrage_kopf_lesen(k.aufruf.kopfzeilen, "name")));
  if (!pfad) return ok();
  return ok(*pfad);
}

}  // namespace kv::app
