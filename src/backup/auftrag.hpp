#pragma once
// One restore-point job: a fixed PowerShell script run elevated, its input
// and its result exchanged through files of a private work folder.
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::backup {

// The job script framed: its input file and result file come as the script's
// parameters, never inside its text.
std::string skript_rahmen(std::string_view skript);

// Writes ein.json and auftrag.ps1 into a new private folder in the temporary
// folder, runs "<PowerShell> -NoProfile -ExecutionPolicy Bypass -File
// auftrag.ps1 ein.json aus.json" through the elevation program, waits up to
// 30 minutes and returns the result object when its ok is true; else the
// job's mapped error. Without a PowerShell program nothing is started.
std::expected<nlohmann::json, ApiFehler> powershell_erhoeht(std::string_view skript, const nlohmann::json& eingabe);

}  // namespace kv::backup
