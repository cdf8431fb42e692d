#include "platform/kind_beenden.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kv::platform {

namespace {

// True once the process is gone (reaped when it is our child).
bool weg(pid_t pid) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return true;
  if (r < 0 && errno == ECHILD) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    // Another's child that has ended but is not yet reaped (an orphan whose
    // new parent is slow to reap) counts as gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto klammer = stat.rfind(')');
    return klammer != std::string::npos && klammer + 2 < stat.size() && stat[klammer + 2] == 'Z';
  }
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
