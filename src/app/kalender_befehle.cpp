/*
 * Connects the page's calendar commands to the calendar module. Each command reads its named
 * arguments, passes them with the shared calendar state to one function there and returns its
 * result or its error unchanged. The sync command also resets shared state before it starts.
 */
#include "app/kalender_befehle.hpp"

#include "app/app_state.hpp"
#include "kalender/abgleich.hpp"
#include "kalender/termine.hpp"

namespace kv::app {

BefehlErgebnis kalender_abgleich(Befehlskontext& k) {
  auto& z = *k.state.kalender;
  {
    // The inner block releases the mutex before the sync starts, so it is not held while the sync
    // runs. Clearing comes first, so the sync begins with an empty pausiert.
    std::lock_guard lock(z.pausiert_mutex);
    z.pausiert.clear();
  }
  KV_TRY(kalender::kalender_abgleichen(z));
  return ok();
}

BefehlErgebnis kalender_termine(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto von, k.arg<std::string>("von"));
  KV_TRY_ASSIGN(auto bis, k.arg<std::string>("bis"));
  KV_TRY_ASSIGN(auto neu, k.arg<bool>("neuLaden"));
  KV_TRY_ASSIGN(auto antwort, kalender::kalender_termine_abfragen(*k.state.kalender, von, bis, neu));
  return ok(std::move(antwort));
}

BefehlErgebnis kalender_termin_speichern(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto roh, k.arg<nlohmann::json>("termin"));
  // Taken as raw JSON and read in a second step, so a malformed value is reported as an error of
  // the argument "termin", with the command's name and the reader's reason.
  auto termin = kalender::termin_speichern_lesen(roh);
  if (!termin)
    return std::unexpected(BefehlFehler::rahmen(argument_fehler("termin", k.aufruf.befehl, termin.error())));
  KV_TRY_ASSIGN(auto href, kalender::kalender_termin_speichern_in(*k.state.kalender, *termin));
  return ok(std::move(href));
}

BefehlErgebnis kalender_termin_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto konto, k.arg<std::string>("kontoId"));
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(kalender::kalender_termin_loeschen_in(*k.state.kalender, konto, id));
  return ok();
}

BefehlErgebnis kalender_antworten(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto konto, k.arg<std::string>("kontoId"));
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto antwort, k.arg<std::string>("antwort"));
  KV_TRY_ASSIGN(auto kommentar, k.arg<std::string>("kommentar"));
  KV_TRY(kalender::kalender_antworten_in(*k.state.kalender, konto, id, antwort, kommentar));
  return ok();
}

}  // namespace kv::app
