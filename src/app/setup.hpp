#pragma once
// The setup hook: builds the shared application state from the stored
// settings and files, and the command bridge around it.
#include <memory>

#include "app/app_state.hpp"
#include "framework/app.hpp"
#include "framework/bruecke.hpp"

namespace kv::app {

struct StartOptionen {
  bool minimiert = false;  // started with the user session ("--minimized")
};

std::shared_ptr<AppState> setup(framework::App& app, const StartOptionen& optionen);

// The bridge that checks permissions and hands admitted calls to the dispatcher.
std::shared_ptr<framework::Bruecke> bruecke_bauen(framework::App& app, std::shared_ptr<AppState> state);

}  // namespace kv::app
