#pragma once
// The helper mode: one job per start, under an exclusive lock, with the
// status file refreshed every 3 seconds while it runs.
#include <atomic>
#include <string_view>

#include "systemsicherung_win/datensaetze.hpp"

namespace kv::systemsicherung_win {

// Exit codes: 0 done, 1 job failed, 2 job unreadable or not set up, 3 lock held.
int helfer_hauptprogramm();

// True when the repository is this device's folder behind the window
// application's restic endpoint on 127.0.0.1.
bool repo_pruefen(std::string_view repo, std::string_view geraet);

// Writes the status every 3 seconds while it is "laeuft", until `stopp`.
void helfer_status_thread(const std::atomic<bool>& stopp, GeteilterStatus& status);

}  // namespace kv::systemsicherung_win
