/*
 * Starts a program with both outputs on pipes and watches it until it ends or the deadline passes.
 * The setup prepares descriptors, process group, signals and environment for the spawn. One loop
 * then alternates between asking for the child's exit, checking the deadline and draining the
 * pipes. Draining while waiting matters, since a child that fills a pipe nobody reads would block
 * and never exit.
 */
#include "util/ergebnis.hpp"
#include "software/kindlauf.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace kv::software {

namespace {

// Owns both ends of a pipe. A closed end is marked -1, so the destructor on every return path
// closes only what is still open.
struct Rohr {
  int fd[2] = {-1, -1};
  ~Rohr() {
    for (int& f : fd)
      if (f >= 0) ::close(f);
  }
  void schliessen(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// The map keeps one entry per name, so an extra variable replaces the inherited one. Splitting at
// the first equals sign keeps A=b=c as name A with value b=c.
std::vector<std::string> umgebung_bauen(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Reads what is there; false once the pipe has ended.
bool lesen(int fd, std::string& ziel) {
  char puffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n > 0) {
      ziel.append(puffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    // EAGAIN means empty but still open. End of file and other read errors both give false, and
    // the caller closes the pipe.
    return n < 0 && errno == EAGAIN;
  }
}

// Exit code 3 stays 3; death by SIGKILL, signal 9, becomes 137.
int code_aus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::expected<Kindlauf, KindProblem> mit_frist_ausfuehren(const std::string& programm,
                                                         const std::vector<std::string>& args,
                                                         std::chrono::milliseconds frist,
                                                         const KindOptionen& optionen) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  Rohr aus, err;
  if (::pipe2(aus.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
    return std::unexpected(KindProblem{KindProblem::Art::Start, std::strerror(errno)});
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The duplicates on 1 and 2 lose the close-on-exec flag, while the original pipe ends keep it
  // and vanish at the exec.
  posix_spawn_file_actions_adddup2(&fa, aus.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child's pid its group id, which the kill of -pid at the deadline relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t leer, alle;
  sigemptyset(&leer);
  sigfillset(&alle);
  // Blocked and ignored signals would otherwise carry over into the new program.
  posix_spawnattr_setsigmask(&attr, &leer);
  posix_spawnattr_setsigdefault(&attr, &alle);
  std::vector<char*> argv{const_cast<char*>(programm.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env = umgebung_bauen(optionen.umgebung);
  std::vector<char*> envp;
  // These pointers refer to the strings in env, which must stay unchanged until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, programm.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(KindProblem{rc == ENOENT ? KindProblem::Art::Fehlt : KindProblem::Art::Start, std::strerror(rc)});
  // While this process held a write end, the pipes would never report their end.
  aus.schliessen(1);
  err.schliessen(1);
  ::fcntl(aus.fd[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err.fd[0], F_SETFL, O_NONBLOCK);

  Kindlauf lauf;
  std::optional<int> status;
  for (;;) {
    // Asked before the deadline check, so a child that has already exited counts as finished even
    // if time is up.
    if (!status) {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
    }
    if (status) {
      // The child has ended: take what its outputs still hold, then stop,
      // whoever else may keep them open.
      if (aus.fd[0] >= 0) lesen(aus.fd[0], lauf.ausgabe);
      if (err.fd[0] >= 0) lesen(err.fd[0], lauf.fehler_ausgabe);
      break;
    }
    const auto jetzt = std::chrono::steady_clock::now();
    if (jetzt >= ende) {
      ::kill(optionen.nur_kind_beenden ? pid : -pid, SIGKILL);
      int s = 0;
      // Reaps the killed child so that no zombie remains.
      while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(KindProblem{KindProblem::Art::Zeit, {}});
    }
    pollfd p[2];
    nfds_t n = 0;
    if (aus.fd[0] >= 0) p[n++] = {aus.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) p[n++] = {err.fd[0], POLLIN, 0};
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - jetzt).count();
    // The added millisecond avoids a zero wait when less than one remains. The cap of 100 brings
    // the loop back to waitpid even when the outputs stay silent.
    const int warte = static_cast<int>(std::min<long long>(rest + 1, 100));
    if (n == 0) {
      ::poll(nullptr, 0, warte);
      continue;
    }
    if (::poll(p, n, warte) <= 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up is reported here too, although only POLLIN was requested; reading then finds the
      // end and closes the pipe.
      if (!p[i].revents) continue;
      const bool ist_aus = p[i].fd == aus.fd[0];
      if (!lesen(p[i].fd, ist_aus ? lauf.ausgabe : lauf.fehler_ausgabe)) (ist_aus ? aus : err).schliessen(0);
    }
  }
  lauf.exit_code = code_aus(*status);
  return lauf;
}

}  // namespace kv::software
