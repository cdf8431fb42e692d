#pragma once
// Runs an external program with an argument vector (never a shell string),
// optional extra environment and standard input, capturing its output.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kv::platform {

struct ProzessErgebnis {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string ausgabe;
  std::string fehler_ausgabe;
};

struct ProzessOptionen {
  std::vector<std::pair<std::string, std::string>> umgebung;  // added to / replacing the inherited environment
  std::optional<std::string> eingabe;                         // standard input; without it stdin is /dev/null
  std::filesystem::path ordner;                               // working folder (empty: inherited)
  std::stop_token stop;                                       // a stop request terminates the child
  // The child gets SIGTERM when this program ends, also when it is killed
  // (for children that hold secrets, a mount or a server).
  bool endet_mit_programm = false;
  // The longest the child may run. With a limit it starts in a process group
  // of its own; when the limit passes the group gets SIGTERM, SIGKILL after a
  // grace of at most 5 s, and the run ends with zeitgrenze_text.
  std::optional<std::chrono::milliseconds> frist;
};

// The error of a run that went past its time limit, in the UI language:
// "„restic“ lief länger als 10 Minuten und wurde beendet."
std::string zeitgrenze_text(const std::string& programm, std::chrono::milliseconds frist);

// The English of that text's German form; nothing for any other text.
std::optional<std::string> zeitgrenze_text_englisch(std::string_view de);

// Starts programm (searched in PATH when it has no slash) with args and waits
// for it. The error is the operating system's text when it cannot be started.
std::expected<ProzessErgebnis, std::string> prozess_ausfuehren(const std::string& programm,
                                                              const std::vector<std::string>& args,
                                                              const ProzessOptionen& optionen = {});

// Starts programm with args in the background, standard input, output and
// error on /dev/null; the caller owns the child and reaps it. The child ends
// with this program. The error is the operating system's text.
std::expected<pid_t, std::string> prozess_starten(const std::string& programm, const std::vector<std::string>& args,
                                                  const std::vector<std::pair<std::string, std::string>>& umgebung);

// As prozess_starten, for a program the user goes on using on its own (a
// media player): it does not end with this program.
std::expected<pid_t, std::string> prozess_starten_eigenstaendig(const std::string& programm,
                                                                const std::vector<std::string>& args);

// As prozess_starten, with standard error on a pipe whose read end
// (close-on-exec) comes back with the pid; the caller reads and closes it.
struct KindMitFehlerausgabe {
  pid_t pid = -1;
  int fehler_fd = -1;
};
std::expected<KindMitFehlerausgabe, std::string> prozess_starten_mit_fehlerausgabe(
    const std::string& programm, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& umgebung);

// Runs programm with standard output on /dev/null and hands each line of its
// standard error (without "\n" or "\r\n") to zeile while it runs. A line
// longer than max_zeile is skipped whole, so memory stays bounded whatever
// the child writes. The child ends with this program. abbrechen is asked
// between reads and at least every 250 ms; when it says yes the child gets
// SIGTERM, then SIGKILL after a bounded wait. The error is the operating system's text when it cannot be
// started or waited for.
struct ZeilenErgebnis {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  bool abgebrochen = false;
};
std::expected<ZeilenErgebnis, std::string> prozess_zeilenweise(const std::string& programm,
                                                              const std::vector<std::string>& args,
                                                              const std::vector<std::pair<std::string, std::string>>& umgebung,
                                                              std::size_t max_zeile,
                                                              const std::function<void(std::string_view)>& zeile,
                                                              const std::function<bool()>& abbrechen);

// The full path of a program found in PATH.
std::optional<std::filesystem::path> programm_suchen(const std::string& name);

}  // namespace kv::platform
