/*
 * Writes a caught exception as one line on stderr and flushes it; a null text is left empty.
 */
#include "runtime/schranke.hpp"

#include <cstdio>

namespace kv::runtime {

void abgefangen_melden(std::string_view wo, const char* was) noexcept {
  std::fprintf(stderr, "Korvane Download: %.*s failed unexpectedly: %s\n", static_cast<int>(wo.size()), wo.data(),
               was ? was : "");
  std::fflush(stderr);
}

}  // namespace kv::runtime
