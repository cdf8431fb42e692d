#pragma once
#include <string>

namespace kv::systemsicherung {

// Sets up the backup helper: returns the process exit code (0 ok, 2 failed).
int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256);

}  // namespace kv::systemsicherung
