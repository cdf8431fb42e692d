#include "platform/prozess.hpp"

#include "platform/kind_beenden.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv::platform {

namespace {

struct Rohr {
  int fd[2] = {-1, -1};
  ~Rohr() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  bool oeffnen() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void schliessen(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

std::vector<std::string> umgebung_bauen(const ProzessOptionen& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string s = *e;
    auto gleich = s.find('=');
    if (gleich != std::string::npos) env[s.substr(0, gleich)] = s.substr(gleich + 1);
  }
  for (const auto& [k, v] : o.umgebung) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// posix_spawnp with the argument vector and the environment; destroys the
// file actions. The result is posix_spawnp's.
int spawnen(pid_t& pid, const std::string& programm, const std::vector<std::string>& args, const ProzessOptionen& o,
            posix_spawn_file_actions_t& aktionen) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programm.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env = umgebung_bauen(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawnp(&pid, programm.c_str(), &aktionen, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  return rc;
}

}  // namespace

std::expected<ProzessErgebnis, std::string> prozess_ausfuehren(const std::string& programm,
                                                              const std::vector<std::string>& args,
                                                              const ProzessOptionen& optionen) {
  Rohr aus, err, ein;
  if (!aus.oeffnen() || !err.oeffnen() || (optionen.eingabe && !ein.oeffnen())) return std::unexpected(std::string(std::strerror(errno)));

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  if (optionen.eingabe)
    posix_spawn_file_actions_adddup2(&aktionen, ein.fd[0], 0);
  else
    posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus.fd[1], 1);
  posix_spawn_file_actions_adddup2(&aktionen, err.fd[1], 2);
  if (!optionen.ordner.empty()) posix_spawn_file_actions_addchdir_np(&aktionen, optionen.ordner.c_str());

  pid_t pid = -1;
  int rc = spawnen(pid, programm, args, optionen, aktionen);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));

  aus.schliessen(1);
  err.schliessen(1);
  ein.schliessen(0);

  ProzessErgebnis ergebnis;
  std::string_view eingabe = optionen.eingabe ? std::string_view(*optionen.eingabe) : std::string_view();
  if (optionen.eingabe) {
    ::fcntl(ein.fd[1], F_SETFL, O_NONBLOCK);
    if (eingabe.empty()) ein.schliessen(1);
  }
  bool beendet_gesendet = false;
  char puffer[65536];
  while (aus.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd p[3];
    int n = 0;
    if (aus.fd[0] >= 0) p[n++] = {aus.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) p[n++] = {err.fd[0], POLLIN, 0};
    if (ein.fd[1] >= 0) p[n++] = {ein.fd[1], POLLOUT, 0};
    int r = ::poll(p, static_cast<nfds_t>(n), 100);
    if (r < 0 && errno != EINTR) break;
    if (optionen.stop.stop_requested() && !beendet_gesendet) {
      ::kill(pid, SIGTERM);
      beendet_gesendet = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == ein.fd[1]) {
        ssize_t w = ::write(ein.fd[1], eingabe.data(), eingabe.size());
        if (w > 0) eingabe.remove_prefix(static_cast<std::size_t>(w));
        if (w < 0 && errno != EAGAIN && errno != EINTR) eingabe = {};
        if (eingabe.empty()) ein.schliessen(1);
        continue;
      }
      ssize_t gelesen = ::read(p[i].fd, puffer, sizeof puffer);
      if (gelesen > 0) {
        (p[i].fd == aus.fd[0] ? ergebnis.ausgabe : ergebnis.fehler_ausgabe).append(puffer, static_cast<std::size_t>(gelesen));
      } else if (gelesen == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (p[i].fd == aus.fd[0])
          aus.schliessen(0);
        else
          err.schliessen(0);
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  ergebnis.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ergebnis;
}

std::expected<pid_t, std::string> prozess_starten(const std::string& programm, const std::vector<std::string>& args,
                                                  const std::vector<std::pair<std::string, std::string>>& umgebung) {
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&aktionen, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  ProzessOptionen o;
  o.umgebung = umgebung;
  pid_t pid = -1;
  int rc = spawnen(pid, programm, args, o, aktionen);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

std::expected<ZeilenErgebnis, std::string> prozess_zeilenweise(const std::string& programm,
                                                              const std::vector<std::string>& args,
                                                              const std::vector<std::pair<std::string, std::string>>& umgebung,
                                                              std::size_t max_zeile,
                                                              const std::function<void(std::string_view)>& zeile,
                                                              const std::function<bool()>& abbrechen) {
  // The child runs for minutes and writes a line a second: asking about a
  // cancel four times a second keeps the reader's wake-ups (and its share of
  // the CPU) low while a cancel still takes effect within a quarter second.
  constexpr int ABBRUCH_FRAGE_MS = 250;
  Rohr err;
  if (!err.oeffnen()) return std::unexpected(std::string(std::strerror(errno)));
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&aktionen, err.fd[1], 2);
  ProzessOptionen o;
  o.umgebung = umgebung;
  pid_t pid = -1;
  if (int rc = spawnen(pid, programm, args, o, aktionen); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  err.schliessen(1);

  ZeilenErgebnis ergebnis;
  std::string offen;
  bool zu_lang = false;  // the current line went past max_zeile and is being skipped
  char puffer[65536];
  while (err.fd[0] >= 0) {
    if (abbrechen()) {
      ergebnis.abgebrochen = true;
      kind_beenden(pid, std::chrono::seconds(10));
      break;
    }
    pollfd p{err.fd[0], POLLIN, 0};
    int r = ::poll(&p, 1, ABBRUCH_FRAGE_MS);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::read(err.fd[0], puffer, sizeof puffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      err.schliessen(0);
      break;
    }
    std::string_view rest(puffer, static_cast<std::size_t>(n));
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view teil = rest.substr(0, nl);
      if (!zu_lang) {
        if (offen.size() + teil.size() > max_zeile) {
          zu_lang = true;
          offen.clear();
        } else {
          offen.append(teil);
        }
      }
      if (nl == std::string_view::npos) break;
      if (!zu_lang) {
        std::string_view z = offen;
        if (!z.empty() && z.back() == '\r') z.remove_suffix(1);
        zeile(z);
      }
      offen.clear();
      zu_lang = false;
      rest.remove_prefix(nl + 1);
    }
  }
  if (!ergebnis.abgebrochen && !zu_lang && !offen.empty()) zeile(offen);
  int status = 0;
  if (!ergebnis.abgebrochen) {
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    ergebnis.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return ergebnis;
}

std::optional<std::filesystem::path> programm_suchen(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (!rest.empty()) {
    auto doppelpunkt = rest.find(':');
    std::string_view ordner = rest.substr(0, doppelpunkt);
    rest = doppelpunkt == std::string_view::npos ? std::string_view() : rest.substr(doppelpunkt + 1);
    if (ordner.empty()) continue;
    std::filesystem::path kandidat = std::filesystem::path(ordner) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(kandidat, ec) && ::access(kandidat.c_str(), X_OK) == 0) return kandidat;
  }
  return std::nullopt;
}

}  // namespace kv::platform
