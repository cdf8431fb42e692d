/*
 * Carries out one cloud backup and records how it went. cloud_sicherung_ausfuehren claims the
 * action, stores the attempt, lets sichern do the work, then writes the outcome to the history and
 * closes the action with the same result. The claim must precede the first history write, and the
 * last write precedes the closing, so a look at a finished action finds its outcome stored.
 */
#include "systemsicherung/lauf.hpp"

#include <algorithm>

#include "backup/protokoll.hpp"
#include "basis/sprache.hpp"
#include "runtime/laufzeit.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "systemsicherung/konto_recht.hpp"
#include "systemsicherung/restic_zugriff.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "util/ergebnis.hpp"

namespace kv::systemsicherung {

namespace {

std::expected<std::optional<std::uint64_t>, ApiFehler> sichern(const Konfig& k, const SpeicherZugang& zugang,
                                                               std::stop_token stop) {
  if (k.geraet.empty())
    return std::unexpected(
        ApiFehler::other("Die Cloud-Sicherung ist noch nicht eingerichtet.", "The cloud backup is not set up yet."));
  if (!systemsicherung_win::kanal::eingerichtet_lesen(k.geraet))
    return std::unexpected(ApiFehler::other(
        "Die Cloud-Sicherung muss einmal neu eingerichtet werden – bitte „Einrichten“.",
        "The cloud backup must be set up again once – please choose “Set up”."));
  fortschritt_setzen(Fortschritt{text_nach_sprache("Hilfsprogramm startet …", "Helper is starting …")});
  // The server object lives until this function returns, so it outlasts the helper's job, which
  // reaches the repository through server.repo().
  KV_TRY_ASSIGN(auto server, restic_server_starten(zugang, k.geraet, stop));
  // A daily count of 0 is sent as 1 and 7 stays 7; the weekly and monthly counts go out as set.
  KV_TRY_ASSIGN(auto status, systemsicherung_win::kanal::helfer_auftrag_ausfuehren(
                                 "sichern", server.repo(),
                                 {std::max<std::uint32_t>(k.behaltenTaeglich, 1), k.behaltenWoechentlich,
                                  k.behaltenMonatlich},
                                 std::nullopt, stop));
  return status.neu;
}

}  // namespace

std::expected<void, ApiFehler> cloud_sicherung_ausfuehren(framework::App& app, const SpeicherZugang& zugang,
                                                          std::stop_token stop) {
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("cloud"));
  const Konfig k = systemsicherung_konfig_laden(app);
  Verlauf v = verlauf_laden(app);
  // Taken once before the work and saved at once, because referenz_zeit counts from it: a run cut
  // off midway still counts as tried. A good run stores the same second as letzteOk.
  const auto versuch = static_cast<std::int64_t>(unix_jetzt());
  v.letzterVersuch = versuch;
  (void)verlauf_speichern(app, v);
  auto ergebnis = sichern(k, zugang, stop);
  fortschritt_setzen(std::nullopt);
  if (ergebnis) {
    v.letzteOk = versuch;
    v.letzterFehler.reset();
    v.letzteNeu = *ergebnis;
  } else {
    // A failure replaces just the error text; letzteOk and letzteNeu keep what was loaded.
    v.letzterFehler = api_fehler_text(ergebnis.error());
  }
  (void)verlauf_speichern(app, v);
  std::expected<void, ApiFehler> aus;
  if (!ergebnis) aus = std::unexpected(ergebnis.error());
  aktion_beenden(std::move(marke), aus);
  return aus;
}

std::expected<void, ApiFehler> systemsicherung_jetzt(framework::App& app, std::shared_ptr<api::ApiSitzung> sitzung) {
  KV_TRY(backup_konto_erlaubt(*sitzung));
  // Gives an early answer to the caller; the claim itself is made inside the task, by
  // aktion_beginnen.
  if (auto z = aktion_lesen(); z.aktion) {
    std::string text(tr("Es läuft bereits ein Auftrag ({}) – bitte warten.", "A task is already running ({}) – please wait."));
    text.replace(text.find("{}"), 2, aktion_text(*z.aktion));
    return std::unexpected(ApiFehler::other(std::move(text)));
  }
  KV_TRY_ASSIGN(auto zugang, speicher_zugang(*sitzung));
  // The task shares ownership of the session but holds app by reference, so app must outlive it.
  runtime::Laufzeit::global().spawn([&app, sitzung, zugang = std::move(zugang)](std::stop_token stop) {
    auto r = cloud_sicherung_ausfuehren(app, zugang, stop);
    if (r)
      (void)backup::backup_protokoll_senden(*sitzung, "erstellt", "cloud", "Cloud-Sicherung");
    else
      (void)backup::backup_protokoll_senden(*sitzung, "fehler", "cloud", "cloud: " + api_fehler_text(r.error()));
  });
  return {};
}

}  // namespace kv::systemsicherung
