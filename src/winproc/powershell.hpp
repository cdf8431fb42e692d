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

// The same runner with the exit code judged and UTF-8 console output switched
// on first: exit code 0 gives the trimmed standard output; any other the
// first non-blank line of the error output (trimmed, at most 300
// characters), or "PowerShell-Fehler" when there is none. The error texts
// are German only; the window application translates them.
std::expected<std::string, std::string> powershell_ausfuehren(std::string_view skript, const Werte& werte = {});

// The first line of the text that is not blank, trimmed ("\r\n" counts as
// a line end); empty when there is none.
std::string_view erste_zeile(std::string_view text);

}  // namespace kv::winproc
