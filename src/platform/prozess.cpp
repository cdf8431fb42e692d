/*
 * Starts child processes, feeds them input and brings back their output, exit code or an error
 * text. The public functions describe the child's descriptors and folder as a list of KindAktion
 * and pass it to spawnen, which either calls posix_spawnp or, for children that end with the
 * program, has KindStarter's thread run gebunden_starten. prozess_ausfuehren collects both outputs
 * and can end the whole process group at a time limit; prozess_zeilenweise hands on the error
 * output line by line. Whoever gets a bare process id from one of the starting functions has to
 * reap that child.
 */
#include "platform/prozess.hpp"

#include "basis/sprache.hpp"
#include "platform/kind_beenden.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace kv::platform {

namespace {

// Owns the two ends of a pipe, fd[0] for reading and fd[1] for writing; -1 stands for an end that
// is closed or handed on. It must not be copied, since both copies would close the same
// descriptors.
struct Rohr {
  int fd[2] = {-1, -1};
  ~Rohr() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // With O_CLOEXEC a child started at the same moment by another thread does not keep these ends
  // open; otherwise the reader would wait for that child too.
  bool oeffnen() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void schliessen(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // Without this the destructor would close the number again, which may belong to another file
    // by then.
    fd[i] = -1;
  }
};

// The program's own environment with the entries of o.umgebung laid over it. The map keeps one
// value per name: PATH=/bin and an option PATH=/x give only PATH=/x.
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

// What the child does with its descriptors and folder before the program runs.
struct KindAktion {
  // Both ways of starting carry out the list from front to back.
  enum class Art { Oeffnen, Verbinden, Ordner } art;
  int fd = -1;
  int quelle = -1;      // Verbinden: the descriptor that becomes fd
  std::string pfad;     // Oeffnen, Ordner
  int flags = 0;        // Oeffnen
};

// Children that end with the program are started by one thread that lives
// as long as the process: the parent-death signal follows the thread that
// started a child, and the threads of tasks come and go.
class KindStarter {
 public:
  static KindStarter& global() {
    static KindStarter* s = new KindStarter;  // never destroyed: its thread runs to the process's end
    return *s;
  }
  // Runs f on the starter thread and returns once it is done, so f may refer to the caller's local
  // variables. f must not call ausfuehren itself, as the only thread would then wait for itself,
  // and must not throw, as that would end the program.
  void ausfuehren(const std::function<void()>& f) {
    Auftrag a{&f};
    std::unique_lock lock(m_);
    warteschlange_.push_back(&a);
    // Callers and the starter thread wait on the same condition variable; waking just one could
    // reach another caller and leave the job lying.
    cv_.notify_all();
    cv_.wait(lock, [&] { return a.fertig; });
  }

 private:
  struct Auftrag {
    const std::function<void()>* f;
    bool fertig = false;
  };
  KindStarter() {
    std::thread([this] {
      std::unique_lock lock(m_);
      while (true) {
        cv_.wait(lock, [this] { return !warteschlange_.empty(); });
        Auftrag* a = warteschlange_.front();
        warteschlange_.pop_front();
        // The lock is released while the job runs so that others can queue up; the jobs themselves
        // run one after another.
        lock.unlock();
        (*a->f)();
        lock.lock();
        // The job lives on its caller's stack and may vanish as soon as the lock is free, so it is
        // not touched after this.
        a->fertig = true;
        cv_.notify_all();
      }
    }).detach();
  }
  // Guards warteschlange_ and the fertig flag of each job.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Auftrag*> warteschlange_;
};

// fork and execve with the parent-death signal SIGTERM; everything the child
// needs is prepared before the fork, and the child calls only
// async-signal-safe functions. An exec failure comes back through a pipe.
int gebunden_starten(pid_t& pid, const std::string& ausfuehrbar, char* const argv[], char* const envp[],
                     const std::vector<KindAktion>& aktionen, bool eigene_gruppe) {
  // A successful execve closes the child's end through O_CLOEXEC and the parent reads 0 bytes;
  // after a failure it reads the error number.
  int meldung[2];
  if (::pipe2(meldung, O_CLOEXEC) != 0) return errno;
  // Taken before the fork: comparing it with getppid in the child shows whether the parent ended
  // before the death signal was in force.
  const pid_t eltern = ::getpid();
  const pid_t p = ::fork();
  if (p < 0) {
    // Saved first, because the close calls may overwrite errno.
    const int e = errno;
    ::close(meldung[0]);
    ::close(meldung[1]);
    return e;
  }
  if (p == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != eltern) ::_exit(127);  // the program ended before the signal was set
    // The group's number is then the child's process id, so one kill on the negative number
    // reaches its descendants in the group too. The parent returns only after the exec, when the
    // group exists.
    if (eigene_gruppe) ::setpgid(0, 0);
    // The signal mask survives execve; a SIGTERM blocked in the starting thread would otherwise
    // stay blocked in the new program.
    sigset_t leer;
    ::sigemptyset(&leer);
    ::sigprocmask(SIG_SETMASK, &leer, nullptr);
    int e = 0;
    for (const auto& a : aktionen) {
      if (a.art == KindAktion::Art::Oeffnen) {
        int fd = ::open(a.pfad.c_str(), a.flags, 0);
        // When the wanted number was free, open may return exactly that one; it must then be
        // neither duplicated nor closed.
        if (fd < 0 || (fd != a.fd && (::dup2(fd, a.fd) < 0 || ::close(fd) < 0))) e = errno;
      } else if (a.art == KindAktion::Art::Verbinden) {
        // dup2 onto the same number changes nothing and would leave the close-on-exec flag set, so
        // in that case the flag is cleared instead.
        if (a.quelle == a.fd ? ::fcntl(a.fd, F_SETFD, 0) < 0 : ::dup2(a.quelle, a.fd) < 0) e = errno;
      } else if (::chdir(a.pfad.c_str()) != 0) {
        e = errno;
      }
      if (e) break;
    }
    if (!e) {
      ::execve(ausfuehrbar.c_str(), argv, envp);
      e = errno;
    }
    (void)!::write(meldung[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(meldung[1]);
  int e = 0;
  ssize_t n;
  // Blocks until the child has either started the program or reported its error.
  while ((n = ::read(meldung[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(meldung[0]);
  // The child that could not start is reaped here, and pid stays unchanged.
  if (n == static_cast<ssize_t>(sizeof e)) {
    int status = 0;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  pid = p;
  return 0;
}

// Starts the child with the argument vector, the environment and the
// descriptor actions. The result is an error number (0: started).
int spawnen(pid_t& pid, const std::string& programm, const std::vector<std::string>& args, const ProzessOptionen& o,
            const std::vector<KindAktion>& aktionen) {
  // The pointers lead into programm, args and env, which outlive the start; argv[0] is the name as
  // it was given.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programm.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env = umgebung_bauen(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (o.endet_mit_programm) {
    // execve does not search PATH, and the search allocates memory, so it is done before the fork.
    auto pfad = programm_suchen(programm);
    if (!pfad) return ENOENT;
    const std::string ausfuehrbar = pfad->string();
    int rc = 0;
    KindStarter::global().ausfuehren(
        [&] { rc = gebunden_starten(pid, ausfuehrbar, argv.data(), envp.data(), aktionen, o.frist.has_value()); });
    return rc;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (const auto& a : aktionen) {
    if (a.art == KindAktion::Art::Oeffnen)
      posix_spawn_file_actions_addopen(&fa, a.fd, a.pfad.c_str(), a.flags, 0);
    else if (a.art == KindAktion::Art::Verbinden)
      posix_spawn_file_actions_adddup2(&fa, a.quelle, a.fd);
    else
      posix_spawn_file_actions_addchdir_np(&fa, a.pfad.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A time limit has to reach grandchildren as well, so the child gets a process group of its own;
  // 0 means the child's own number.
  if (o.frist) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  // Returns the error number itself instead of setting errno.
  int rc = posix_spawnp(&pid, programm.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

KindAktion oeffnen(int fd, const char* pfad, int flags) { return {KindAktion::Art::Oeffnen, fd, -1, pfad, flags}; }
// The source comes first here, while KindAktion stores the target first.
KindAktion verbinden(int quelle, int fd) { return {KindAktion::Art::Verbinden, fd, quelle, {}, 0}; }

// Ends the child's process group: SIGTERM, then SIGKILL once the child has
// ended or the grace is over. The child stays unreaped until then, so its
// group's number cannot pass to another process in between.
void gruppe_beenden(pid_t pid, std::chrono::milliseconds gnade) {
  ::kill(-pid, SIGTERM);
  const auto ende = std::chrono::steady_clock::now() + gnade;
  while (std::chrono::steady_clock::now() < ende) {
    // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0
    // and the wait goes on.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
}

// Whole minutes are named as minutes, anything else as seconds rounded up, at least 1: 120000
// gives 2 minutes, 90000 gives 90 seconds, 1500 gives (1500 + 999) / 1000 = 2 seconds.
std::string dauer_text(std::chrono::milliseconds frist, bool englisch) {
  const auto ms = frist.count();
  if (ms >= 60000 && ms % 60000 == 0) {
    const auto n = ms / 60000;
    return std::to_string(n) + (englisch ? (n == 1 ? " minute" : " minutes") : (n == 1 ? " Minute" : " Minuten"));
  }
  const auto n = std::max<long long>(1, (ms + 999) / 1000);
  return std::to_string(n) + (englisch ? (n == 1 ? " second" : " seconds") : (n == 1 ? " Sekunde" : " Sekunden"));
}

// Used for building the German text and for taking it apart, so both follow a change of wording;
// the units come from dauer_text and are repeated in zeitgrenze_text_englisch.
constexpr std::string_view ZG_ANFANG = "„", ZG_MITTE = "“ lief länger als ", ZG_ENDE = " und wurde beendet.";

}  // namespace

std::string zeitgrenze_text(const std::string& programm, std::chrono::milliseconds frist) {
  const std::string name = std::filesystem::path(programm).filename().string();
  return text_nach_sprache(std::string(ZG_ANFANG) + name + std::string(ZG_MITTE) + dauer_text(frist, false) + std::string(ZG_ENDE),
                           "“" + name + "” ran longer than " + dauer_text(frist, true) + " and was stopped.");
}

// Takes the German text apart into name, number and unit and puts the English one together; a text
// that zeitgrenze_text would not have built in this form gives nullopt.
std::optional<std::string> zeitgrenze_text_englisch(std::string_view de) {
  if (!de.starts_with(ZG_ANFANG) || !de.ends_with(ZG_ENDE)) return std::nullopt;
  de = de.substr(ZG_ANFANG.size(), de.size() - ZG_ANFANG.size() - ZG_ENDE.size());
  // Searched from the end, so a program name that contains the same words stays whole.
  const auto mitte = de.rfind(ZG_MITTE);
  if (mitte == std::string_view::npos) return std::nullopt;
  const std::string_view name = de.substr(0, mitte), dauer = de.substr(mitte + ZG_MITTE.size());
  const auto leer = dauer.find(' ');
  if (leer == 0 || leer == std::string_view::npos) return std::nullopt;
  const std::string_view zahl = dauer.substr(0, leer), einheit = dauer.substr(leer + 1);
  if (zahl.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const bool eins = zahl == "1";
  std::string_view en;
  // The singular goes only with exactly "1", so "1 Sekunden" and "2 Sekunde" are refused.
  if (einheit == (eins ? "Minute" : "Minuten"))
    en = eins ? " minute" : " minutes";
  else if (einheit == (eins ? "Sekunde" : "Sekunden"))
    en = eins ? " second" : " seconds";
  else
    return std::nullopt;
  return "“" + std::string(name) + "” ran longer than " + std::string(zahl) + std::string(en) + " and was stopped.";
}

std::expected<ProzessErgebnis, std::string> prozess_ausfuehren(const std::string& programm,
                                                              const std::vector<std::string>& args,
                                                              const ProzessOptionen& optionen) {
  Rohr aus, err, ein;
  if (!aus.oeffnen() || !err.oeffnen() || (optionen.eingabe && !ein.oeffnen())) return std::unexpected(std::string(std::strerror(errno)));

  std::vector<KindAktion> aktionen;
  // Without input the child reads an immediate end of file instead of sharing the program's
  // standard input.
  aktionen.push_back(optionen.eingabe ? verbinden(ein.fd[0], 0) : oeffnen(0, "/dev/null", O_RDONLY));
  aktionen.push_back(verbinden(aus.fd[1], 1));
  aktionen.push_back(verbinden(err.fd[1], 2));
  if (!optionen.ordner.empty()) aktionen.push_back({KindAktion::Art::Ordner, -1, -1, optionen.ordner.string(), 0});

  pid_t pid = -1;
  int rc = spawnen(pid, programm, args, optionen, aktionen);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));

  // The child holds its own copies now. While the write ends stay open here, reading would never
  // reach the end of the outputs.
  aus.schliessen(1);
  err.schliessen(1);
  ein.schliessen(0);

  ProzessErgebnis ergebnis;
  std::string_view eingabe = optionen.eingabe ? std::string_view(*optionen.eingabe) : std::string_view();
  // A blocking write of a large input could wait for the child while the child waits for its full
  // output pipe to be read. An empty input is closed at once, so the child sees its end.
  if (optionen.eingabe) {
    ::fcntl(ein.fd[1], F_SETFL, O_NONBLOCK);
    if (eingabe.empty()) ein.schliessen(1);
  }
  bool beendet_gesendet = false;
  const auto frist_ende = std::chrono::steady_clock::now() + optionen.frist.value_or(std::chrono::milliseconds(0));
  bool abgelaufen = false;
  char puffer[65536];
  while (aus.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd p[3];
    int n = 0;
    if (aus.fd[0] >= 0) p[n++] = {aus.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) p[n++] = {err.fd[0], POLLIN, 0};
    if (ein.fd[1] >= 0) p[n++] = {ein.fd[1], POLLOUT, 0};
    // Waits are cut to 100 ms so that a stop request is noticed even while the child is silent.
    int warten = 100;
    if (optionen.frist) {
      // Rounded up, so that a remaining fraction of a millisecond does not count as expired.
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(frist_ende - std::chrono::steady_clock::now()).count();
      if (rest <= 0) {
        // Whatever of the group still holds the pipes is gone with it; what
        // else may hold them is not waited for.
        gruppe_beenden(pid, std::min(*optionen.frist, std::chrono::milliseconds(5000)));
        abgelaufen = true;
        break;
      }
      warten = static_cast<int>(std::min<long long>(warten, rest));
    }
    int r = ::poll(p, static_cast<nfds_t>(n), warten);
    // After an interruption the loop below does nothing, since revents was set to 0 above.
    if (r < 0 && errno != EINTR) break;
    // The request is sent once; reading goes on until the outputs close, and the child's status is
    // reported as usual.
    if (optionen.stop.stop_requested() && !beendet_gesendet) {
      ::kill(pid, SIGTERM);
      beendet_gesendet = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == ein.fd[1]) {
        ssize_t w = ::write(ein.fd[1], eingabe.data(), eingabe.size());
        if (w > 0) eingabe.remove_prefix(static_cast<std::size_t>(w));
        // Errors other than a full pipe or an interruption drop the rest of the input; the next
        // line then closes the pipe while the outputs are still read.
        if (w < 0 && errno != EAGAIN && errno != EINTR) eingabe = {};
        if (eingabe.empty()) ein.schliessen(1);
        continue;
      }
      // A closed pipe is reported here too: what is left in it is read first, and only a read of 0
      // bytes closes this end.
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
  bool geerntet = false;
  if (optionen.frist && !abgelaufen) {
    // The pipes closed, but the child may still hang.
    while (true) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        geerntet = true;
        break;
      }
      if (w < 0 && errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
      if (std::chrono::steady_clock::now() >= frist_ende) {
        gruppe_beenden(pid, std::min(*optionen.frist, std::chrono::milliseconds(5000)));
        abgelaufen = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // After the limit the collected output is dropped. The child has been killed and is still
  // unreaped, so this wait ends and leaves no zombie.
  if (abgelaufen) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(zeitgrenze_text(programm, *optionen.frist));
  }
  while (!geerntet && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  // A child ended by a signal gets 128 plus its number, as in shells: SIGTERM, 15, gives 143.
  ergebnis.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ergebnis;
}

// Returns as soon as the program is running, with its three standard descriptors on /dev/null. The
// child gets SIGTERM when this program ends.
std::expected<pid_t, std::string> prozess_starten(const std::string& programm, const std::vector<std::string>& args,
                                                  const std::vector<std::pair<std::string, std::string>>& umgebung) {
  const std::vector<KindAktion> aktionen{oeffnen(0, "/dev/null", O_RDONLY), oeffnen(1, "/dev/null", O_WRONLY),
                                         oeffnen(2, "/dev/null", O_WRONLY)};
  ProzessOptionen o;
  o.umgebung = umgebung;
  o.endet_mit_programm = true;
  pid_t pid = -1;
  int rc = spawnen(pid, programm, args, o, aktionen);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

std::expected<pid_t, std::string> prozess_starten_eigenstaendig(const std::string& programm,
                                                                const std::vector<std::string>& args) {
  const std::vector<KindAktion> aktionen{oeffnen(0, "/dev/null", O_RDONLY), oeffnen(1, "/dev/null", O_WRONLY),
                                         oeffnen(2, "/dev/null", O_WRONLY)};
  pid_t pid = -1;
  if (int rc = spawnen(pid, programm, args, ProzessOptionen{}, aktionen); rc != 0)
    return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

std::expected<KindMitFehlerausgabe, std::string> prozess_starten_mit_fehlerausgabe(
    const std::string& programm, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& umgebung) {
  Rohr err;
  if (!err.oeffnen()) return std::unexpected(std::string(std::strerror(errno)));
  const std::vector<KindAktion> aktionen{oeffnen(0, "/dev/null", O_RDONLY), oeffnen(1, "/dev/null", O_WRONLY),
                                         verbinden(err.fd[1], 2)};
  ProzessOptionen o;
  o.umgebung = umgebung;
  o.endet_mit_programm = true;
  pid_t pid = -1;
  if (int rc = spawnen(pid, programm, args, o, aktionen); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // With this copy open the caller would never see the end of the error output.
  err.schliessen(1);
  KindMitFehlerausgabe k{pid, err.fd[0]};
  // The read end now belongs to the caller; -1 keeps the destructor from closing it.
  err.fd[0] = -1;
  return k;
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
  auto kind = prozess_starten_mit_fehlerausgabe(programm, args, umgebung);
  if (!kind) return std::unexpected(std::move(kind).error());
  const pid_t pid = kind->pid;
  // Takes over the descriptor, so it is closed however the function is left.
  Rohr err;
  err.fd[0] = kind->fehler_fd;

  ZeilenErgebnis ergebnis;
  // The start of a line whose end has not been read yet. After "ab" and then "cd\nef", zeile gets
  // "abcd" and "ef" waits here.
  std::string offen;
  bool zu_lang = false;  // the current line went past max_zeile and is being skipped
  char puffer[65536];
  while (err.fd[0] >= 0) {
    if (abbrechen()) {
      ergebnis.abgebrochen = true;
      // Ends the child and reaps it as well, which is why the wait at the end is skipped after a
      // cancel.
      kind_beenden(pid, std::chrono::seconds(10));
      break;
    }
    pollfd p{err.fd[0], POLLIN, 0};
    int r = ::poll(&p, 1, ABBRUCH_FRAGE_MS);
    if (r < 0 && errno != EINTR) break;
    // Time ran out or a signal came: back to the question about a cancel.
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
        // A line that is too long is dropped whole, not shortened. With max_zeile 4, "abc"
        // followed by "de" makes 5, and everything up to the next line break is skipped.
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
        // The view leads into offen, which is cleared next, so zeile must copy what it wants to
        // keep.
        zeile(z);
      }
      offen.clear();
      zu_lang = false;
      rest.remove_prefix(nl + 1);
    }
  }
  // The last line may end without a line break and is still delivered.
  if (!ergebnis.abgebrochen && !zu_lang && !offen.empty()) zeile(offen);
  int status = 0;
  if (!ergebnis.abgebrochen) {
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    ergebnis.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return ergebnis;
}

// A name with a slash is taken as a path and not searched for; any other is tried in the folders
// of PATH, and the first hit wins.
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
    // Skipped, although an empty entry traditionally means the current folder.
    if (ordner.empty()) continue;
    std::filesystem::path kandidat = std::filesystem::path(ordner) / name;
    std::error_code ec;
    // Folders can pass the X_OK test too, hence the check for a regular file. With ec, a folder
    // that cannot be read counts as no hit instead of throwing.
    if (std::filesystem::is_regular_file(kandidat, ec) && ::access(kandidat.c_str(), X_OK) == 0) return kandidat;
  }
  return std::nullopt;
}

}  // namespace kv::platform
