#include "systemsicherung/helfer.hpp"

#include <cstdio>

namespace kv::systemsicherung {

int helfer_einrichten(const std::string&, const std::string&) {
  std::fputs("System backup set-up: not available in this build\n", stderr);
  return 2;
}

}  // namespace kv::systemsicherung
