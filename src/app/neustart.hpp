#pragma once
// Starting the program again after a successful update: when the loop has
// ended with the restart flag set, the process replaces itself with the
// (newly installed) program file and the arguments it was started with.
#include <string>
#include <string_view>
#include <vector>

namespace kv::app {

// Whether the ending process starts the program again (the update's flag).
bool neustart_faellig();

// The program file to start from the target of /proc/self/exe: a file the
// installation replaced is shown with " (deleted)" appended, and the new one
// lies at the old path. Empty target: /proc/self/exe itself.
std::string neustart_programm(std::string_view link_ziel);

// The argument vector of the new process: the program, then the original arguments.
std::vector<std::string> neustart_argumente(const std::string& programm, const std::vector<std::string>& args);

// Replaces the process with the program (execv); returns only when that
// failed, with the reason.
std::string neustart_ausfuehren(const std::vector<std::string>& args);

}  // namespace kv::app
