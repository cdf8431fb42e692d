#pragma once
// The hidden PowerShell runner. Values never go into the script text: they are
// handed over as environment variables that the script reads ($env:NAME).
// The interpreter is "powershell" from PATH unless KORVANE_POWERSHELL names
// another program (tests put a scripted stand-in there).
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"

namespace kv::winproc {

using Werte = std::vector<std::pair<std::string, std::string>>;

// The interpreter the runner starts.
std::string powershell_programm();

// Runs the script (no profile, non-interactive, stdin closed) and returns its
// standard output as UTF-8 (invalid sequences become U+FFFD), trimmed. The exit
// code is not judged. Fails with "PowerShell: <OS error>" when it cannot start.
std::expected<std::string, ApiFehler> powershell_starten(std::string_view skript, const Werte& werte = {});

}  // namespace kv::winproc
