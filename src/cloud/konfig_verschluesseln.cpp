#include "cloud/konfig_verschluesseln.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "basis/sprache.hpp"
#include "cloud/rclone.hpp"
#include "platform/prozess.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace kv::cloud {

namespace {

constexpr auto FRIST = std::chrono::seconds(20);

// A child on the master side of a pseudo-terminal; killed and reaped when dropped.
class TerminalKind {
 public:
  TerminalKind(const std::string& programm, const std::vector<std::string>& args) {
    // Everything the child needs is prepared before the fork.
    auto pfad = platform::programm_suchen(programm);
    if (!pfad) {
      errno = ENOENT;
      return;
    }
    const std::string ausfuehrbar = pfad->string();
    std::vector<char*> argv{const_cast<char*>(programm.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // The thread that forked waits for this child to its end.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // No echo at all: what is typed never comes back into the transcript.
      termios t{};
      if (::tcgetattr(0, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSANOW, &t);
      }
      ::execve(ausfuehrbar.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    if (pid_ > 0) ::fcntl(fd_, F_SETFL, O_NONBLOCK | ::fcntl(fd_, F_GETFL));
  }
  ~TerminalKind() {
    if (pid_ > 0 && !gesammelt_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool gestartet() const { return pid_ > 0; }

  // Reads until the transcript since the last answer holds the text; false at
  // the deadline, a stop or the end of the output.
  bool warten_auf(std::string_view text, std::chrono::steady_clock::time_point bis, std::stop_token stop) {
    char puffer[4096];
    while (seit_antwort_.find(text) == std::string::npos) {
      if (stop.stop_requested() || std::chrono::steady_clock::now() >= bis) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) return false;
      ssize_t n = ::read(fd_, puffer, sizeof puffer);
      if (n > 0) {
        seit_antwort_.append(puffer, static_cast<std::size_t>(n));
        // Only the recent tail matters; an endless output stays bounded.
        if (seit_antwort_.size() > 65536) seit_antwort_.erase(0, seit_antwort_.size() - 65536);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return false;
      }
    }
    return true;
  }
  bool antworten(std::string_view text) {
    letzte_ausgabe_ = std::move(seit_antwort_);
    seit_antwort_.clear();
    std::string zeile(text);
    zeile.push_back('\r');
    std::string_view rest = zeile;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (errno != EAGAIN && errno != EINTR) {
        std::fill(zeile.begin(), zeile.end(), '\0');
        return false;
      }
    }
    std::fill(zeile.begin(), zeile.end(), '\0');
    return true;
  }
  // Waits for the end and returns the exit code (128 + signal for a signal).
  int ende(std::chrono::steady_clock::time_point bis) {
    char puffer[4096];
    int status = 0;
    while (true) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() >= bis) return -1;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 50);
      while (::read(fd_, puffer, sizeof puffer) > 0) {
      }
    }
    gesammelt_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // What rclone wrote last, for an error: the last non-blank line.
  std::string letzte_worte() const {
    return rclone_fehlerzeile(utf8::ersetzen(seit_antwort_.empty() ? letzte_ausgabe_ : seit_antwort_));
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool gesammelt_ = false;
  std::string seit_antwort_;
  std::string letzte_ausgabe_;
};

}  // namespace

std::expected<void, ApiFehler> konfig_per_terminal_verschluesseln(const std::string& programm,
                                                                  const std::vector<std::string>& args,
                                                                  const Geheim& passwort, std::stop_token stop) {
  TerminalKind kind(programm, args);
  if (!kind.gestartet())
    return std::unexpected(ApiFehler::other(text_nach_sprache("rclone nicht gefunden (", "rclone not found (") +
                                            std::strerror(errno) + ")."));
  const auto bis = std::chrono::steady_clock::now() + FRIST;
  // The main menu offers the password whether remotes exist or not.
  const std::pair<std::string_view, std::string_view> schritte[] = {
      {"s) Set configuration password", "s"},
      {"a) Add Password", "a"},
      {"password:", passwort.text()},
      {"password:", passwort.text()},
      {"c/u/q>", "q"},
      {"q) Quit config", "q"},
  };
  for (const auto& [warten, antwort] : schritte) {
    if (!kind.warten_auf(warten, bis, stop) || !kind.antworten(antwort))
      return std::unexpected(ApiFehler::other(kind.letzte_worte()));
  }
  const int code = kind.ende(bis);
  if (code != 0) return std::unexpected(ApiFehler::other(kind.letzte_worte()));
  return {};
}

}  // namespace kv::cloud
