#include "platform/kind_beenden.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace kv::platform {

namespace {

// True once the process is gone (reaped when it is our child).
bool weg(pid_t pid) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return true;
  if (r < 0 && errno == ECHILD) return ::kill(pid, 0) != 0 && errno == ESRCH;
  return false;
}

}  // namespace

Ende kind_beenden(pid_t pid, std::chrono::milliseconds frist) {
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return Ende::NichtDa;
  const auto ende = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < ende) {
    if (weg(pid)) return Ende::Beendet;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (weg(pid)) return Ende::Beendet;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Ende::Getoetet;
}

}  // namespace kv::platform
