#pragma once
// The update queue: several programs updated one after the other by one
// task, its state sent as "software-warteschlange" at every change, and the
// stop request that takes effect before the next program.
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "software/zustand.hpp"

namespace kv::software {

// Checks, records the new state and starts the run task.
std::expected<void, ApiFehler> aktualisierung_starten(const std::shared_ptr<SoftwareZustand>& z,
                                                      const std::vector<std::string>& ids, const std::string& ordner);
void aktualisierungen_ausfuehren(SoftwareZustand& z, const std::vector<std::string>& ids,
                                 const std::filesystem::path& ordner, std::stop_token stop = {});
std::optional<SoftwareWarteschlange> warteschlange_lesen(SoftwareZustand& z);
// Sets the stop flag of an existing state and sends it.
void aktualisieren_abbrechen(SoftwareZustand& z);
// Drops a finished state.
void warteschlange_aufraeumen(SoftwareZustand& z);

}  // namespace kv::software
