#pragma once
// The helper's restic: where the program is, how each command is prepared,
// the two small job actions (list, forget one) and the one user message made
// from restic's error output.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/prozess.hpp"
#include "systemsicherung_win/datensaetze.hpp"

namespace kv::systemsicherung_win {

// korvane-restic beside the running program, else "restic" from PATH; a
// test build takes KORVANE_RESTIC first.
std::string restic_pfad();

struct ResticBefehl {
  std::string programm;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> umgebung;
};

// The repository and its password go into the environment, with the cache
// folder daten/cache.
ResticBefehl restic_umgebung(const std::string& passwort, const std::string& repo, std::vector<std::string> args);

// How long a run may take before it is ended: a stalled storage must not
// hold the helper for ever. Listing and unlocking are short; a forget with
// prune reads and rewrites packs. A test build takes KORVANE_RESTIC_FRIST_MS
// for both.
enum class ResticLauf { Kurz, Aufraeumen };
std::chrono::milliseconds restic_frist(ResticLauf lauf);

// Runs the prepared command with empty input and both outputs captured,
// within its time limit.
std::expected<platform::ProzessErgebnis, std::string> restic_ausfuehren(const ResticBefehl& b, ResticLauf lauf);

// restic's snapshot list as JSON text; "[]" when the repository does not
// exist yet.
std::expected<std::string, std::string> helfer_staende(const std::string& passwort, const std::string& repo);

// Forgets the job's `stand` (8 to 64 hex digits) and prunes.
std::expected<void, std::string> helfer_stand_loeschen(const std::string& passwort, const Auftrag& auftrag);

// True when restic's error output says the repository is missing (restic
// 0.14 exits with 1 and names the missing config file; newer ones exit 10).
bool repo_fehlt(int exit_code, std::string_view fehler_ausgabe);

// restic's error output as one user message in the current UI language.
std::string restic_fehlertext(std::string_view fehler_ausgabe);

}  // namespace kv::systemsicherung_win
