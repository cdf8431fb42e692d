/*
 * Answers the page's backup commands by reading the arguments, calling the backup and
 * systemsicherung services with the session, vault or app they take, and wrapping the outcome as
 * JSON or an empty success. Arguments are read before the service is called, so a missing or
 * mistyped one ends the command before work begins. New settings pass through a check against the
 * stored ones before they are saved. The status command gathers settings, history, progress and
 * setup state into one object for the page.
 */
#include "app/systemsicherung_befehle.hpp"

#include <unistd.h>

#include "app/app_state.hpp"
#include "backup/befehle.hpp"
#include "backup/punkte.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/einrichten_befehl.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "systemsicherung/konto_recht.hpp"
#include "systemsicherung/lauf.hpp"
#include "systemsicherung/speicher.hpp"
#include "systemsicherung/staende.hpp"
#include "systemsicherung/staende_befehl.hpp"
#include "systemsicherung/unterstuetzung.hpp"
#include "systemsicherung/zeitplan.hpp"
#include "systemsicherung/geraet.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "basis/sprache.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "winproc/powershell.hpp"

namespace kv::app {

namespace {

bool powershell_vorhanden() {
  const std::string programm = winproc::powershell_programm();
  // A name with a slash is a path and is tested directly for execute permission; a bare name is
  // left to the platform's program search.
  if (programm.find('/') != std::string::npos) return ::access(programm.c_str(), X_OK) == 0;
  return platform::programm_suchen(programm).has_value();
}

}  // namespace

BefehlErgebnis backup_status(Befehlskontext&) {
  return ok(systemsicherung::backup_status_json(systemsicherung::aktion_lesen()));
}

BefehlErgebnis backup_pruefen(Befehlskontext&) { return ok(backup::werkzeug_json(powershell_vorhanden())); }

BefehlErgebnis backup_liste(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto punkte, backup::backup_liste(*k.state.sitzung));
  return ok(std::move(punkte));
}

BefehlErgebnis backup_erstellen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto beschreibung, k.arg<std::string>("beschreibung"));
  KV_TRY(backup::backup_erstellen(*k.state.sitzung, beschreibung));
  return ok();
}

BefehlErgebnis backup_wiederherstellen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY_ASSIGN(auto bestaetigung, k.arg<std::string>("bestaetigung"));
  // The confirmation text is not judged here; it travels with the id to the service.
  KV_TRY(backup::backup_wiederherstellen(*k.state.sitzung, id, bestaetigung));
  return ok();
}

BefehlErgebnis backup_einrichten(Befehlskontext& k) {
  KV_TRY(backup::backup_einrichten(*k.state.sitzung));
  return ok();
}

BefehlErgebnis systemsicherung_konfig(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto eingabe, k.arg<systemsicherung::Konfig>("konfig"));
  // The stored settings are loaded first because konfig_annehmen weighs the input against them.
  // What gets saved and answered is its result, not the raw input, so the page should continue
  // with the answer. If the check refuses, the stored settings stay untouched.
  const auto gespeichert = systemsicherung::systemsicherung_konfig_laden(k.app);
  KV_TRY_ASSIGN(auto neu, systemsicherung::konfig_annehmen(eingabe, gespeichert));
  KV_TRY(systemsicherung::systemsicherung_konfig_speichern(k.app, neu));
  return ok(systemsicherung::konfig_json(neu));
}

BefehlErgebnis systemsicherung_einrichten(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto geraet, k.arg<std::string>("geraet"));
  KV_TRY_ASSIGN(auto konfig, systemsicherung::systemsicherung_einrichten(k.app, *k.state.sitzung, *k.state.tresor, geraet));
  return ok(systemsicherung::konfig_json(konfig));
}

BefehlErgebnis systemsicherung_staende(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto zeilen, systemsicherung::systemsicherung_staende(k.app, *k.state.sitzung, *k.state.tresor));
  return ok(std::move(zeilen));
}

BefehlErgebnis systemsicherung_stand_loeschen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto geraet, k.arg<std::string>("geraet"));
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  KV_TRY(systemsicherung::systemsicherung_stand_loeschen(k.app, *k.state.sitzung, *k.state.tresor, geraet, id));
  return ok();
}

BefehlErgebnis systemsicherung_jetzt(Befehlskontext& k) {
  // Passes sitzung on as it stands, without dereferencing it, so this command itself does not
  // require a session.
  KV_TRY(systemsicherung::systemsicherung_jetzt(k.app, k.state.sitzung));
  return ok();
}

BefehlErgebnis systemsicherung_status(Befehlskontext& k) {
  namespace ss = systemsicherung;
  const auto konfig = ss::systemsicherung_konfig_laden(k.app);
  const auto verlauf = ss::verlauf_laden(k.app);
  // Without a device name the right-hand side is not evaluated, so the setup state is queried only
  // for a configured device and is otherwise false.
  const bool eingerichtet = !konfig.geraet.empty() && systemsicherung_win::kanal::eingerichtet_lesen(konfig.geraet);
  const auto unterstuetzung = ss::cloud_unterstuetzung();
  std::string hinweis;
  // The order matters: an unsupported system reports its reason first, since setting up again
  // would not help there. The setup hint appears only when a device is configured but its setup is
  // not found; with no device configured the text stays empty.
  if (!unterstuetzung.ja)
    hinweis = text_nach_sprache(unterstuetzung.grund_de, unterstuetzung.grund_en);
  else if (!konfig.geraet.empty() && !eingerichtet)
    hinweis = "Die Cloud-Sicherung muss einmal neu eingerichtet werden (Sicherheits-Update: den Schlüssel kennt jetzt "
              "nur noch das geschützte Hilfsprogramm) – bitte „Einrichten“.";
  std::optional<std::chrono::sys_seconds> naechster;
  // The next run is worked out from the current time only while the backup is active; otherwise
  // the page gets null.
  if (konfig.aktiv)
    naechster = ss::naechster_lauf(konfig, std::chrono::sys_seconds(std::chrono::seconds(
                                               static_cast<std::int64_t>(ss::unix_jetzt()))));
  nlohmann::ordered_json j;
  j["system"] = "linux";
  j["unterstuetzt"] = unterstuetzung.ja;
  j["eingerichtet"] = eingerichtet;
  j["hinweis"] = hinweis;
  j["konfig"] = ss::konfig_json(konfig);
  j["verlauf"] = ss::verlauf_json(verlauf);
  // Whole seconds since the Unix epoch, so a run due at 01:00 UTC on 1 January 1970 would read
  // 3600.
  j["naechster"] = naechster ? nlohmann::ordered_json(naechster->time_since_epoch().count()) : nullptr;
  j["fortschritt"] = ss::fortschritt_json(ss::fortschritt_lesen());
  j["geraetVorschlag"] = ss::geraet_vorschlag();
  return ok(std::move(j));
}

// Ends in an error on every path and restores nothing. The order of the checks decides which
// message the page sees: the arguments first, then the account's right, the storage access, the
// form of geraet and id, and last the pointer to the rescue stick.
BefehlErgebnis systemsicherung_zurueckholen(Befehlskontext& k) {
  KV_TRY_ASSIGN(auto geraet, k.arg<std::string>("geraet"));
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  // The argument must be there and be a string, but its value is dropped.
  KV_TRY(k.arg<std::string>("snapshot"));
  KV_TRY(systemsicherung::backup_konto_erlaubt(*k.state.sitzung));
  KV_TRY(systemsicherung::speicher_zugang(*k.state.sitzung));
  if (!systemsicherung_win::geraetename_pruefen(geraet) || !systemsicherung::stand_id_pruefen(id))
    return std::unexpected(ApiFehler::other("Ungültige Angabe.", "Invalid input."));
  return std::unexpected(ApiFehler::other("Zurückholen unter Windows folgt mit dem Rettungs-Stick.",
                                          "Restoring on Windows works with the rescue stick."));
}

}  // namespace kv::app
