#pragma once
// The permission list of the program: which window patterns may call which
// own commands and framework operations, and the opener's URL allow-list.
#include <memory>
#include <string>
#include <vector>

#include "framework/berechtigung.hpp"

namespace kv::app {

// Own permission identifier for a command: "allow-" / "deny-" + name with dashes.
std::string erlaubnis_kennung(std::string_view befehl, bool erlauben = true);

// Members of an own permission set ("alle-befehle", "office-befehle", ...).
std::vector<std::string> erlaubnis_satz(std::string_view satz);

// The opener's URL allow-list (scope id 1).
const std::vector<std::string>& url_erlaubnisliste();

// The resolved admission table, built once.
std::shared_ptr<const framework::Zugriffsliste> zugriffsliste();

}  // namespace kv::app
