#pragma once
// The volume tool on this computer: VeraCrypt's Linux program driven through
// its text-mode command line (argument vectors only; the password goes to
// its standard input). A drive letter X is the folder
// $XDG_RUNTIME_DIR/ch.korvane.download/laufwerk/X (else <data folder>/laufwerk/X);
// the drive exists while that folder is a mount point, and it is a VeraCrypt
// drive when its mount source names VeraCrypt.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv::veracrypt {

namespace fs = std::filesystem;

// "veracrypt" found in PATH; test builds may name another in KORVANE_VERACRYPT.
std::optional<std::string> werkzeug_programm();

struct WerkzeugStatus {
  bool installed = false;
  std::optional<std::string> hint;
  std::vector<std::string> haengend;
};
// {installed, windows, adminPrompt, hint, haengend}, in this order.
nlohmann::ordered_json status_json(const WerkzeugStatus& s);
WerkzeugStatus veracrypt_status();

// None for null or blank; else the trimmed path, which must be an existing
// file that is not a folder.
std::expected<std::optional<std::string>, ApiFehler> schluesseldatei_pruefen(const std::optional<std::string>& k);

// The pause between two checks while waiting for a drive: 500 ms, in test
// builds KORVANE_CONTAINER_TAKT_MS.
std::chrono::milliseconds takt();

fs::path laufwerk_ordner(const framework::App& app, char buchstabe);
bool ist_einhaengepunkt(const fs::path& ordner);
// The letters A–Z whose folder is mounted from a source containing
// "veracrypt" (ASCII case ignored), as "X:", in letter order.
std::vector<std::string> veracrypt_laufwerke(const framework::App& app);

// Some process holds the file open, or a loop device is backed by it.
bool datei_in_benutzung(const fs::path& pfad);

// The letter of a target such as "x:", " X " or "X::"; D–Z only.
std::expected<char, ApiFehler> buchstabe_normalisieren(std::string_view target);

struct Einhaengen {
  fs::path kopie;
  std::string target;
  std::optional<std::string> schluesseldatei;
  bool readonly = false;
  std::string passwort;  // to the tool's standard input, never an argument
};
// Mounts the copy on the letter's folder; the drive "X:" once it exists.
std::expected<std::string, ApiFehler> laufwerk_einhaengen(const framework::App& app, const Einhaengen& e);

// Dismounts the drive, or every VeraCrypt volume without one. Success once
// the tool ran, whatever it answered.
std::expected<void, ApiFehler> veracrypt_trennen(const framework::App& app, const std::optional<std::string>& laufwerk,
                                                bool force);

struct Erstellen {
  fs::path datei;
  std::uint64_t groesse_mb = 0;
  std::string passwort;
  std::string_view verschluesselung;  // the tool's names
  std::string_view hash;
  std::optional<std::string> schluesseldatei;
};
// Runs the tool's creation; the error is veracrypt_meldung of its output when
// it failed or left no file, Io when it cannot be started.
std::expected<void, ApiFehler> volume_erstellen(const Erstellen& e);

// The message for a text the tool wrote.
ApiFehler veracrypt_meldung(std::string_view text);

}  // namespace kv::veracrypt
