#pragma once
// The self-update: the updater (manifest at "/client/latest.json" of the
// service, minisign key from the configuration), the version comparison, the
// checksum list of the Linux package road, and the two commands.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "http/http.hpp"

namespace kv::update {

inline constexpr const char* AKTUELLE_VERSION = KV_VERSION;
inline constexpr const char* PLATTFORM = "linux-x86_64";

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const Version&) const = default;
};
Version version_lesen(std::string_view text);
bool niedriger(const Version& a, const Version& b);

// The expected checksum of the package from the list, lower case.
std::expected<std::string, ApiFehler> pruefsummen_lesen(std::string_view liste, std::string_view datei);

// The last line that is not blank, trimmed.
std::optional<std::string> letzte_fehlerzeile(std::string_view text);

// An RFC 3339 date-time as "2025-03-01 9:30:00.0 +00:00:00"; absent when it does not parse.
std::optional<std::string> datum_text(std::string_view rfc3339);

// What the updater reports of a newer version.
struct UpdateAngebot {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> datum;  // already in display form
  std::string url;                   // the platform entry's package
  std::string signatur;              // the platform entry's minisign signature
};

// The manifest's address: the service base address and "/client/latest.json".
std::string manifest_adresse();

// Reads the manifest; a newer version than aktuell for this platform, or none.
std::expected<std::optional<UpdateAngebot>, std::string> update_suchen(std::string_view aktuell);

// The public key of update signatures the build was configured with (in test
// builds KORVANE_UPDATE_PUBKEY replaces it); empty when none.
std::string update_schluessel();

// The program that runs the install step as root, the build's (by default
// /usr/bin/pkexec, which asks for the password; in test builds KORVANE_PKEXEC
// replaces it).
std::string installer_programm();

// The package tool the root installer runs, found in PATH.
inline constexpr const char* PAKET_INSTALLER = "apt-get";

// Whether this installation can install an update itself: a valid signing key
// is configured, and the root installer and the package tool are there.
bool selbst_installierbar();

// Set after a successful installation; the shell restarts the program when it ends.
extern std::atomic<bool> neustart_gewuenscht;

app::BefehlErgebnis update_check(app::Befehlskontext& k);
app::BefehlErgebnis update_install(app::Befehlskontext& k);

}  // namespace kv::update
