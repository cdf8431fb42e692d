#include "systemsicherung/helfer.hpp"

#include <cstdio>

namespace kv::systemsicherung {

// The system backup is not part of this build: the helper stops before any job runs.
int helfer_einstieg() {
  std::fputs("System backup helper: not available in this build\n", stderr);
  return 2;
}

int helfer_einrichten(const std::string&, const std::string&) {
  std::fputs("System backup set-up: not available in this build\n", stderr);
  return 2;
}

}  // namespace kv::systemsicherung
