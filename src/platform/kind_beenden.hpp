#pragma once
// Ends a child process gracefully: a termination request first, so that it
// can flush what it has cached, a bounded wait, and only then a kill.
#include <sys/types.h>

#include <chrono>

namespace kv::platform {

enum class Ende { Beendet, Getoetet, NichtDa };

// Sends SIGTERM, waits up to `frist` for the process to end (reaping it when
// it is our child), then sends SIGKILL.
Ende kind_beenden(pid_t pid, std::chrono::milliseconds frist);

}  // namespace kv::platform
