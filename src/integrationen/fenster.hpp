#pragma once
// The integration windows ("integ-" + id): the registry of open ones, the
// labels whose close is under way, and the two close tasks the window and
// exit handling start.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/zustaende.hpp"
#include "framework/app.hpp"

namespace kv::integrationen {

struct IntegZustand {
  std::shared_ptr<app::TresorHalter> tresor;
  std::mutex fenster_mutex;                 // registry of open integration windows
  std::map<std::string, std::string> offen;  // label -> integration id
  std::mutex schliessend_mutex;             // labels whose close is under way
  std::set<std::string, std::less<>> schliessend;
};

// True for labels of integration windows: at least 6 characters, the first 6 "integ-".
bool ist_integ_label(std::string_view label);

// Saves the window's session (when the vault is open), destroys it, forgets
// it and clears its closing mark; then tells every window.
void integ_fenster_abschluss(framework::App& app, const std::string& label, std::shared_ptr<IntegZustand> integ);

// The same for every open integration window in turn; a stop request leaves
// the ones not yet handled open.
void integ_sitzungen_beenden(std::shared_ptr<IntegZustand> integ, framework::App& app, std::stop_token stop = {});

}  // namespace kv::integrationen
