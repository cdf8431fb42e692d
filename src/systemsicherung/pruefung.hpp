#pragma once
// The scheduled check's decision: whether a cloud backup is due now, from
// the settings, the history, the action state and the power supply.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "systemsicherung/einstellungen.hpp"

struct _icaltimezone;

namespace kv::systemsicherung {

enum class Strom { Netz, Akku };

// From the power supplies in the folder (/sys/class/power_supply): on
// battery only when a battery is there and no mains or USB supply is online
// while one is known offline or the battery discharges; else mains (no
// battery, unknown).
Strom stromquelle(const std::filesystem::path& ordner = "/sys/class/power_supply");

// The last attempt, else the last success, else 40 days before now; a stored
// time outside the years 1 to 9999 counts as absent.
std::chrono::sys_seconds referenz_zeit(const Verlauf& v, std::chrono::sys_seconds jetzt);

// Due when no action runs, the schedule is on for a set-up device, the next
// run after the reference is not later than now, and, when it waits for
// mains power, the computer is not on battery (asked only then).
bool lauf_faellig(const Konfig& k, const Verlauf& v, bool aktion_laeuft, std::chrono::sys_seconds jetzt,
                  _icaltimezone* zone, const std::function<Strom()>& strom);

}  // namespace kv::systemsicherung
