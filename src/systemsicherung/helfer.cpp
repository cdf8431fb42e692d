/*
 * Forwards the helper's set-up to systemsicherung_win and hands its result back unchanged as the
 * exit code.
 */
#include "systemsicherung/helfer.hpp"

#include <cstdio>

#include "systemsicherung_win/einrichten.hpp"

namespace kv::systemsicherung {

int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256) {
  return systemsicherung_win::helfer_einrichten(auftrag_pfad, sha256);
}

}  // namespace kv::systemsicherung
