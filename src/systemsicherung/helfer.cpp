#include "systemsicherung/helfer.hpp"

#include <cstdio>

#include "systemsicherung_win/einrichten.hpp"

namespace kv::systemsicherung {

// The system backup is not part of this build: the helper stops before any job runs.
int helfer_einstieg() {
  std::fputs("System backup helper: not available in this build\n", stderr);
  return 2;
}

int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256) {
  return systemsicherung_win::helfer_einrichten(auftrag_pfad, sha256);
}

}  // namespace kv::systemsicherung
