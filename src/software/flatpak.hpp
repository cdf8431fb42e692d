#pragma once
// The Linux road: the Flatpak tool run as a child (LC_ALL=C, a limit per
// purpose), the rule of a well-formed application id, its list lines, the
// argument lists and error line of install, update and removal, and the
// operation on one program with its action records.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "software/kindlauf.hpp"
#include "software/zustand.hpp"

namespace kv::software {

// Runs the tool; a run that finished is the result whatever its exit status.
// Missing tool, other start failure and the limit give their texts.
std::expected<Kindlauf, ApiFehler> flatpak_ausfuehren(const SoftwareZustand& z, const std::vector<std::string>& argumente,
                                                     std::chrono::milliseconds grenze);

// Shorter than 256 bytes, not starting with "-", at least three non-empty
// parts at ".", each of ASCII letters, digits, "-" and "_".
bool flatpak_kennung_gueltig(std::string_view kennung);

struct FlatpakAnwendung {
  std::string kennung, version;
  bool benutzer = false;
  bool operator==(const FlatpakAnwendung&) const = default;
};
// The applications of the list run's output, in order (lines with a bad id skipped).
std::vector<FlatpakAnwendung> flatpak_zeilen_lesen(std::string_view ausgabe);

std::vector<std::string> flatpak_argumente(std::string_view art, const std::string& kennung, bool system);
// The last non-empty trimmed line of the error output (at most 300 characters),
// or "unbekannter Fehler".
std::string flatpak_fehlertext(std::string_view fehlerausgabe);

// The program's Linux package, checked.
std::expected<LinuxPaket, ApiFehler> linux_paket_pruefen(SoftwareZustand& z, const std::string& id);

// Install, update or removal of one program; records the outcome as its action.
std::expected<void, ApiFehler> flatpak_aktion(SoftwareZustand& z, const std::string& id, const std::string& art);

struct FlatpakStatus {
  bool vorhanden = false;
  std::string version;
  bool flathub = false;
};
FlatpakStatus flatpak_status_lesen(const SoftwareZustand& z);

// The installation hint given when the tool is missing, and its test.
std::string flatpak_fehlt_text();
bool flatpak_fehlt(const ApiFehler& f);

}  // namespace kv::software
