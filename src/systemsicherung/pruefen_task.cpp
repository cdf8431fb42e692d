/*
 * Looks at intervals whether a cloud backup is due and runs it on the looping task itself.
 * pruefen_schleife does the pausing, sicherung_pruefen takes one look, and clock, pause, power,
 * zone and run all come in through PruefUmfeld. One process-wide handle, guarded by a mutex, lets
 * pruefen_task_beenden stop what pruefen_task_starten began.
 */
#include "systemsicherung/pruefen_task.hpp"

#include <mutex>
#include <utility>

#include "kalender/zeitzone.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "systemsicherung/lauf.hpp"

namespace kv::systemsicherung {

PruefUmfeld system_pruefumfeld() {
  return {[] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); },
          [](std::stop_token stop, std::chrono::milliseconds d) { return runtime::schlafen(stop, d); },
          [] { return stromquelle(); },
          [] { return kalender::lokale_zone(); },
          [](framework::App& app, const SpeicherZugang& zugang, std::stop_token stop) {
            (void)cloud_sicherung_ausfuehren(app, zugang, stop);
          }};
}

bool sicherung_pruefen(framework::App& app, api::ApiSitzung& sitzung, const PruefUmfeld& u, std::stop_token stop) {
  const Konfig k = systemsicherung_konfig_laden(app);
  const Verlauf v = verlauf_laden(app);
  const bool laeuft = aktion_lesen().aktion.has_value();
  // u.strom is passed on uncalled, so the power supply is read only if the decision gets that far.
  if (!lauf_faellig(k, v, laeuft, u.jetzt(), u.zone(), u.strom)) return false;
  auto zugang = speicher_zugang(sitzung);
  // Nothing is written to the history here, so the run stays due and the next look tries again.
  if (!zugang) return false;
  u.lauf(app, *zugang, stop);
  return true;
}

void pruefen_schleife(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung, const PruefUmfeld& u,
                      std::stop_token stop) {
  if (!u.schlafen(stop, ERSTE_PRUEFUNG)) return;
  do {
    // The strong reference lasts for one look and is released before the pause, so the loop does
    // not keep the session alive while it sleeps.
    auto s = sitzung.lock();
    if (!s) return;
    (void)sicherung_pruefen(app, *s, u, stop);
  } while (!stop.stop_requested() && u.schlafen(stop, PRUEF_ABSTAND));
}

runtime::Aufgabe systemsicherung_pruefen_task(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung,
                                              PruefUmfeld u) {
  return runtime::Laufzeit::global().dauerhaft(
      "systemsicherung-pruefung",
      [&app, sitzung = std::move(sitzung), u = std::move(u)](std::stop_token stop) { pruefen_schleife(app, sitzung, u, stop); });
}

namespace {

std::mutex& task_sperre() {
  static std::mutex m;
  return m;
}
runtime::Aufgabe& task_handle() {
  static runtime::Aufgabe a;
  return a;
}

}  // namespace

runtime::Aufgabe pruefen_task_starten(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung) {
  std::lock_guard l(task_sperre());
  task_handle() = systemsicherung_pruefen_task(app, std::move(sitzung));
  return task_handle();
}

runtime::Aufgabe pruefen_task() {
  std::lock_guard l(task_sperre());
  return task_handle();
}

void pruefen_task_beenden() {
  runtime::Aufgabe a;
  {
    std::lock_guard l(task_sperre());
    // Taking the handle out under the lock and waiting after its release keeps pruefen_task from
    // blocking meanwhile; a second call finds an empty handle and returns.
    a = std::exchange(task_handle(), runtime::Aufgabe());
  }
  if (!a.gueltig()) return;
  a.abbrechen();
  a.warten();
}

}  // namespace kv::systemsicherung
