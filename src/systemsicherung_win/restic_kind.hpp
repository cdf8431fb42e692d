#pragma once
// A restic child with its standard input, output and error on pipes.
#include <sys/types.h>

#include <expected>
#include <string>

#include "systemsicherung_win/restic.hpp"

namespace kv::systemsicherung_win {

struct ResticKind {
  pid_t pid = -1;
  int ein = -1;  // write end of its standard input
  int aus = -1;  // read end of its standard output
  int err = -1;  // read end of its standard error
};

// The error is the system's text when it cannot be started.
std::expected<ResticKind, std::string> restic_starten(const ResticBefehl& b);

// Waits for the child; the exit code (128 + signal when killed) or the system's text.
std::expected<int, std::string> restic_warten(pid_t pid);

}  // namespace kv::systemsicherung_win
