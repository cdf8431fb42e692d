#pragma once
// The helper's install folder and the folders below it. On Linux the folder
// is /opt/korvane-systemsicherung; a test build puts KORVANE_SYSTEMWURZEL in
// front of it.
#include <cstdint>
#include <filesystem>

namespace kv::systemsicherung_win {

namespace fs = std::filesystem;

// The system root the helper sees: "/" unless a test build names another.
fs::path systemwurzel();

fs::path helfer_installationsordner();
fs::path helfer_datenordner();     // INSTALL/daten
fs::path helfer_auftragsordner();  // INSTALL/daten/auftrag
fs::path helfer_ausgabeordner();   // INSTALL/daten/ausgabe

// Whole seconds since 1970-01-01 UTC.
std::int64_t jetzt_zeit();

}  // namespace kv::systemsicherung_win
