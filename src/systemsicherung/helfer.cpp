#include "systemsicherung/helfer.hpp"

#include <cstdio>

#include "platform/helferauftrag.hpp"

namespace kv::systemsicherung {

int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256) {
  auto auftrag = platform::helferauftrag_lesen(auftrag_pfad, sha256, "");
  if (!auftrag) {
    std::fprintf(stderr, "%s\n", auftrag.error().text().c_str());
    return 2;
  }
  std::fputs("System backup set-up: not available in this build\n", stderr);
  return 2;
}

}  // namespace kv::systemsicherung
