#pragma once
// The software member of the application state: the job registry of the
// package downloads, the catalogue and installed-programs caches, the action
// map and the update queue, each behind its own lock, and the settings of the
// roads this computer takes (Flatpak on Linux; the uninstall registry and the
// vendors' installers on Windows).
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "lader/lader.hpp"
#include "software/katalog.hpp"

namespace kv::software {

enum class System { Linux, Windows };

// One installed catalogue program.
struct SoftwareStatus {
  std::string id;
  std::optional<std::string> version;
  std::string anzeigeName, schluessel;
  bool hkcu = false, msi = false;
  std::optional<std::string> uninstall, quietUninstall, update;
  bool operator==(const SoftwareStatus&) const = default;
};

// The latest action on one program; zustand is "laeuft", "fertig" or "fehler".
struct SoftwareAktion {
  std::string id, art, zustand;
  std::optional<std::string> meldung;
  bool operator==(const SoftwareAktion&) const = default;
};

struct WarteFehler {
  std::string id, meldung;
  bool operator==(const WarteFehler&) const = default;
};

struct SoftwareWarteschlange {
  std::vector<std::string> ids;
  std::optional<std::string> aktuell;
  std::vector<std::string> fertig;
  std::vector<WarteFehler> fehler;
  bool laeuft = false, abbruch = false;
  bool operator==(const SoftwareWarteschlange&) const = default;
};

struct Einstellungen {
  std::string flatpak = "flatpak";  // the Flatpak tool, from PATH
  std::string flathub = "https://dl.flathub.org/repo/flathub.flatpakrepo";
  // The program that starts a Windows installer and reports its start and
  // exit code (see installer.hpp); empty: none, every start fails.
  std::string starter;
  std::chrono::milliseconds nachmelden{5000};          // pause of each status round
  std::chrono::milliseconds installer_grenze{1200000};  // wait for an installer
  std::optional<std::chrono::milliseconds> flatpak_grenze;  // caps every Flatpak limit (tests)
};

struct SoftwareZustand {
  framework::App* app = nullptr;  // none: no event is sent, no portable folder is looked for
  std::shared_ptr<lader::Lader> auftraege;
  System system = System::Linux;
  std::string katalog_adresse;            // the service base followed by "/client/software-katalog.json"
  std::filesystem::path standardordner;   // software_standardordner() at start
  Einstellungen einstellungen;

  Zwischenspeicher<SoftwareKatalog> katalog;
  Zwischenspeicher<std::vector<SoftwareStatus>> installiert;

  std::mutex aktionen_mutex;
  std::map<std::string, SoftwareAktion> aktionen;

  std::mutex warteschlange_mutex;
  std::optional<SoftwareWarteschlange> warteschlange;
};

// The state as the program starts it: Linux roads, the service's catalogue,
// the settings from the environment (KORVANE_FLATHUB_REPO,
// KORVANE_INSTALLER_STARTER; test builds also take the shortened waits).
std::shared_ptr<SoftwareZustand> software_zustand_bauen(framework::App* app, std::shared_ptr<lader::Lader> auftraege,
                                                        System system = System::Linux);

nlohmann::ordered_json status_json(const SoftwareStatus& s);
nlohmann::ordered_json aktion_json(const SoftwareAktion& a);
nlohmann::ordered_json warteschlange_json(const SoftwareWarteschlange& w);

// Sends the event to every window when the application handle is present.
void ereignis_senden(const SoftwareZustand& z, std::string_view name, const nlohmann::ordered_json& nutzlast);

}  // namespace kv::software
