#pragma once
// The scheduled check: a life-long task that looks, 90 seconds after its
// start and then 60 seconds after each look, whether the cloud backup is due,
// and runs it then inside the task (so it never overlaps itself).
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "runtime/laufzeit.hpp"
#include "systemsicherung/pruefung.hpp"
#include "systemsicherung/speicher.hpp"

struct _icaltimezone;

namespace kv::systemsicherung {

inline constexpr std::chrono::seconds ERSTE_PRUEFUNG{90};
inline constexpr std::chrono::seconds PRUEF_ABSTAND{60};

// What the check reads of the world and what it runs; tests put their own in.
struct PruefUmfeld {
  std::function<std::chrono::sys_seconds()> jetzt;
  std::function<bool(std::stop_token, std::chrono::milliseconds)> schlafen;  // false when stopped
  std::function<Strom()> strom;
  std::function<_icaltimezone*()> zone;
  std::function<void(framework::App&, const SpeicherZugang&, std::stop_token)> lauf;
};

// The system clock, the runtime's pause, /sys/class/power_supply, the
// computer's time zone and the real run.
PruefUmfeld system_pruefumfeld();

// One look: true when it ran the backup. Ends silently when nothing is due,
// nobody is signed in or the password cannot be obscured; asks no account right.
bool sicherung_pruefen(framework::App& app, api::ApiSitzung& sitzung, const PruefUmfeld& u, std::stop_token stop);

// The loop; returns once stopped or when the session is gone.
void pruefen_schleife(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung, const PruefUmfeld& u,
                      std::stop_token stop);

// The loop as a life-long task of the runtime; its handle stops it.
runtime::Aufgabe systemsicherung_pruefen_task(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung,
                                              PruefUmfeld u = system_pruefumfeld());

// The setup hook's task, one per process: started for the application, and
// stopped and waited for before that application ends.
runtime::Aufgabe pruefen_task_starten(framework::App& app, std::weak_ptr<api::ApiSitzung> sitzung);
void pruefen_task_beenden();
runtime::Aufgabe pruefen_task();  // the running one's handle (empty when none)

}  // namespace kv::systemsicherung
