#pragma once
// The dispatcher: finds a command's handler and runs it on the main thread or
// as a task on the runtime; the handler's result or error answers the page.
#include <memory>

#include "framework/app.hpp"
#include "framework/aufruf.hpp"

namespace kv::app {

struct AppState;

// False when the name is not a command (the call is left unanswered).
bool befehl_verteilen(framework::App& app, const std::shared_ptr<AppState>& state, framework::Aufruf& aufruf);

}  // namespace kv::app
