/*
 * Starts restic as a child whose three standard streams are pipes, and collects its exit code.
 * restic_starten hands the caller the pid and the parent's three pipe ends, and the caller has to
 * close them. Closing ein is what tells the child its input has ended. Both outputs need to be
 * drained before or while waiting, because a child blocked on a full pipe never exits and
 * restic_warten sets no time limit.
 */
#include "systemsicherung_win/restic_kind.hpp"

#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

extern char** environ;

namespace kv::systemsicherung_win {

std::expected<ResticKind, std::string> restic_starten(const ResticBefehl& b) {
  int ein[2], aus[2], err[2];
  // Close-on-exec keeps the original descriptors out of the child; the dup2 copies on 0, 1 and 2
  // lose the flag. A child that inherited the write end of its own input would never see it end.
  if (::pipe2(ein, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(aus, O_CLOEXEC) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(ein[0]), ::close(ein[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(ein[0]), ::close(ein[1]), ::close(aus[0]), ::close(aus[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string s = *e;
    const auto g = s.find('=');
    if (g != std::string::npos) env[s.substr(0, g)] = s.substr(g + 1);
  }
  // Entries of the command replace inherited ones of the same name, so each name reaches the child
  // once.
  for (const auto& [k, v] : b.umgebung) env[k] = v;
  std::vector<std::string> env_texte;
  for (const auto& [k, v] : env) env_texte.push_back(k + "=" + v);
  // These arrays only point into env_texte and b, so neither may change before the spawn.
  std::vector<char*> envp, argv;
  for (auto& e : env_texte) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(const_cast<char*>(b.programm.c_str()));
  for (const auto& a : b.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, ein[0], 0);
  posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child starts with the default SIGPIPE handling even though this program ignores it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t standard;
  sigemptyset(&standard);
  sigaddset(&standard, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &standard);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, b.programm.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(ein[0]), ::close(aus[1]), ::close(err[1]);
  // posix_spawnp returns its error code instead of setting errno.
  if (rc != 0) {
    ::close(ein[1]), ::close(aus[0]), ::close(err[0]);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  // A larger pipe lets the image go over in fewer, longer writes.
  (void)::fcntl(ein[1], F_SETPIPE_SZ, 1 << 20);
  return ResticKind{pid, ein[1], aus[0], err[0]};
}

std::expected<int, std::string> restic_warten(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  // A child killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kv::systemsicherung_win
