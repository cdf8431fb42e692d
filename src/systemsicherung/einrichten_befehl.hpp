#pragma once
// Setting the cloud backup up for this computer: the repository password in
// the vault, the device's repository in the storage (made when missing, with
// the read-me beside the repositories), the protected helper installed
// through the elevated set-up mode, and the device name in the settings.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "systemsicherung/einstellungen.hpp"
#include "tresor/zustand.hpp"

namespace kv::systemsicherung {

// The read-me LIES-MICH.txt (UTF-8, CR LF after every line).
extern const std::string_view LIES_MICH;

// The secret an older release kept for the user and device (credential
// store, else a file in the data folder); absent unless it is a password the
// set-up mode would accept.
std::optional<std::string> sicherung_geheimnis_lesen(std::string_view benutzer, std::string_view geraet);
// Deletes both, ignoring every error.
void sicherung_geheimnis_loeschen(std::string_view benutzer, std::string_view geraet);

// Runs the program with its arguments through the elevation program and
// waits until the deadline (600 seconds unless given): its exit code; a
// declined or impossible elevation (exit 126 or 127, no start) is the
// no-rights error, the deadline `bei_frist` (the process keeps running).
std::expected<int, ApiFehler> erhoeht_starten(const std::vector<std::string>& args,
                                              std::chrono::seconds frist = std::chrono::seconds(600),
                                              std::optional<ApiFehler> bei_frist = std::nullopt);

// The whole set-up, with the action, its outcome and its protocol entry.
std::expected<Konfig, ApiFehler> systemsicherung_einrichten(framework::App& app, api::ApiSitzung& sitzung,
                                                            tresor::TresorHalter& tresor, std::string_view geraet);

}  // namespace kv::systemsicherung
