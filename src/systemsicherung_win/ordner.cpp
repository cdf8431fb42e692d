/*
 * Builds each helper folder by appending fixed names to the one above it, so a test setting that
 * replaces the root moves them all together. The functions only compose paths; they neither create
 * a folder nor check that it exists.
 */
#include "systemsicherung_win/ordner.hpp"

#include <chrono>

#include "util/test_umgebung.hpp"

namespace kv::systemsicherung_win {

fs::path systemwurzel() {
  if (auto w = test_einstellung("KORVANE_SYSTEMWURZEL")) return fs::path(*w);
  return fs::path("/");
}

fs::path helfer_installationsordner() { return systemwurzel() / "opt" / "korvane-systemsicherung"; }
fs::path helfer_datenordner() { return helfer_installationsordner() / "daten"; }
fs::path helfer_auftragsordner() { return helfer_datenordner() / "auftrag"; }
fs::path helfer_ausgabeordner() { return helfer_datenordner() / "ausgabe"; }

std::int64_t jetzt_zeit() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace kv::systemsicherung_win
