#pragma once
// Locking the vault, on request and after 20 minutes without activity: the
// integration windows capture their sessions into the still open vault and
// close, the calendar forgets the sign-in data it took from the vault, the
// SSH console the connection parameters it read from vault entries, then the
// open state is dropped (which wipes the key).
#include <chrono>
#include <memory>

#include "runtime/laufzeit.hpp"

namespace kv::framework {
class App;
}

namespace kv::app {

struct AppState;

inline constexpr std::chrono::seconds kAutoSperreNach{1200};
inline constexpr std::chrono::seconds kAutoSperreTakt{30};

// Never fails; also runs while the vault is locked.
void tresor_sperren(framework::App& app, AppState& state);

// One check of the auto-lock at the instant `jetzt`: an open vault idle for
// at least 1200 whole seconds is locked, the instant set to now and
// "tresor-gesperrt" emitted. True when it locked.
bool auto_sperre_pruefen(framework::App& app, AppState& state, std::chrono::steady_clock::time_point jetzt);

// The life-long task: a check 30 seconds after start and then about every
// 30 seconds. Ends when the state is gone.
runtime::Aufgabe tresor_auto_sperre_starten(framework::App& app, std::weak_ptr<AppState> state);

}  // namespace kv::app
