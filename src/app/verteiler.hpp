#pragma once
// The dispatcher: finds a command's handler and runs it on the main thread or
// as a task on the runtime; the handler's result or error answers the page.
#include <memory>

#include "framework/app.hpp"
#include "framework/aufruf.hpp"

namespace kv::app {

struct AppState;
struct BefehlInfo;

// False when the name is not a command (the call is left unanswered).
// Runs the command's handler for the call: at once on the main thread, or as a
// task that nobody awaits. Every handler runs inside the runtime's barrier: one
// that throws answers the generic `Other` error and the process goes on. The
// command's entry must outlive the call (the table's entries do).
void befehl_starten(const BefehlInfo& info, framework::App& app, const std::shared_ptr<AppState>& state,
                    framework::Aufruf& aufruf);

bool befehl_verteilen(framework::App& app, const std::shared_ptr<AppState>& state, framework::Aufruf& aufruf);

}  // namespace kv::app
