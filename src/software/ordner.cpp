/*
 * Builds the default folder on the first base available; an empty HOME counts as unset, since
 * joining to it would give a merely relative path.
 */
#include "util/ergebnis.hpp"
#include "software/ordner.hpp"

#include <cstdlib>

#include "platform/ordner.hpp"

namespace kv::software {

std::filesystem::path software_standardordner() {
  if (auto d = platform::bekannter_ordner(platform::Bekannt::Downloads)) return *d / "Korvane-Software";
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Korvane-Software";
  return std::filesystem::path(".") / "Korvane-Software";
}

}  // namespace kv::software
