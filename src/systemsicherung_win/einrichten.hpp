#pragma once
// The set-up mode that installs the backup helper as root: the copies of the
// program and of restic in the install folder, its folders and their rights,
// the configuration, the systemd unit the window application starts, the
// polkit rule that lets the set-up user start it, and the set-up marker.
// Every text it writes is German; it reports through its exit code and
// daten/ausgabe/einrichten-fehler.txt.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv::systemsicherung_win {

namespace fs = std::filesystem;

inline constexpr const char* DIENST_NAME = "korvane-systemsicherung.service";

// The uid of the set-up user: 1 to 10 digits naming an existing account.
bool sid_pruefen(std::string_view sid);

// The repository password: 20 to 200 ASCII letters and digits.
bool passwort_pruefen(std::string_view passwort);

// The file and every folder above it belong to root and nobody else may
// write them; else "Programm liegt nicht in einem geschützten Ordner: " and
// the path.
std::expected<void, std::string> geschuetzt_pruefen(const fs::path& datei);

// The systemd unit that runs the installed helper once per start.
std::string dienst_text(const fs::path& programm);

// The polkit rule that lets the named user start (only) that unit.
std::string polkit_regel_text(const std::string& nutzername);

fs::path dienst_pfad();        // etc/systemd/system/korvane-systemsicherung.service
fs::path polkit_regel_pfad();  // etc/polkit-1/rules.d/50-korvane-systemsicherung.rules

// Runs setfacl with the arguments and then the path.
std::expected<void, std::string> rechte_setzen(const fs::path& pfad, const std::vector<std::string>& args);

// The set-up with the given program and restic as the files to install.
// Returns the exit code: 0 set up, 2 failed.
int einrichten_mit(const fs::path& programm, const fs::path& restic, const std::string& auftrag_pfad,
                   const std::string& sha256);

// The set-up of the running program and the restic it would run.
int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256);

}  // namespace kv::systemsicherung_win
