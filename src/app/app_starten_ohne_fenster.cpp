#include <cstdio>

#include "app/prozess_start.hpp"

namespace kv::app {

// Built when no display back end is part of the program.
int app_starten(const std::vector<std::string>&) {
  std::fputs("Korvane Download: no display back end is built into this program\n", stderr);
  return 101;
}

}  // namespace kv::app
