#pragma once
// The installed catalogue programs: on Windows the uninstall registry read by
// one hidden PowerShell run and matched by product code, then by display-name
// pattern; on Linux the Flatpak list matched by application id; on both the
// portable programs found by their folder. Cached for 60 seconds.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "software/flatpak.hpp"
#include "software/zustand.hpp"

namespace kv::software {

// The script the Windows scan runs, prefix included.
extern const std::string_view REGISTRY_SKRIPT;

std::expected<std::vector<SoftwareStatus>, ApiFehler> installierte_programme_lesen(SoftwareZustand& z, bool neu);

// One row of the uninstall list as the script prints it.
struct RegistryZeile {
  std::string DisplayName, DisplayVersion, Publisher, UninstallString, QuietUninstallString, PSChildName;
  nlohmann::json WindowsInstaller;  // null when missing
  std::string PSPath;
};
// The script's output: empty is no rows; otherwise one JSON array of row
// objects. The error is "Apps & Features: " and the reader's description.
std::expected<std::vector<RegistryZeile>, ApiFehler> registry_lesen(std::string_view ausgabe);
std::vector<SoftwareStatus> registry_zuordnen(const std::vector<Programm>& programme, const std::vector<RegistryZeile>& zeilen);
std::vector<SoftwareStatus> flatpak_zuordnen(const std::vector<Programm>& programme,
                                             const std::vector<FlatpakAnwendung>& anwendungen);

}  // namespace kv::software
