#pragma once
// The snapshots of every device in the account's storage, and deleting one:
// this computer's repository through the helper when it is set up for it,
// every other one with restic and the password kept in the vault.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "framework/app.hpp"
#include "tresor/zustand.hpp"

namespace kv::systemsicherung {

// The rows of all devices, in byte order of their names.
std::expected<nlohmann::ordered_json, ApiFehler> systemsicherung_staende(framework::App& app, api::ApiSitzung& sitzung,
                                                                        tresor::TresorHalter& tresor);

// Forgets the snapshot and prunes, under the action "cloud".
std::expected<void, ApiFehler> systemsicherung_stand_loeschen(framework::App& app, api::ApiSitzung& sitzung,
                                                              tresor::TresorHalter& tresor, const std::string& geraet,
                                                              const std::string& id);

}  // namespace kv::systemsicherung
