/*
 * Reads the environment only in test builds and treats an empty variable as unset.
 */
#include "util/test_umgebung.hpp"

#include <cstdlib>

namespace kv {

std::optional<std::string> test_einstellung(const char* name) {
  if (!test_einstellungen_erlaubt()) return std::nullopt;
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace kv
