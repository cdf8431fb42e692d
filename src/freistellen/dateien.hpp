#pragma once
// The two files background removal needs and does not ship: the ONNX Runtime
// library and the model. They are fetched on demand from the service's
// public download area into the data folder's "freistellen" and trusted only
// with the size and SHA-256 built into the program. No digests of a Linux
// runtime and model are published yet, so this build's table is empty and
// background removal is not possible; test builds take a table from the test
// setting KORVANE_FREISTELLEN_DATEIEN (JSON [{name, sha256, groesse}, ...],
// the runtime library first).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "framework/app.hpp"

namespace kv::freistellen {

struct FreistellDatei {
  std::string name;
  std::string sha256;
  std::uint64_t groesse = 0;
};

// The table in its order: the runtime library, then the model.
std::vector<FreistellDatei> freistell_dateien();

std::filesystem::path freistellen_ordner(const framework::App& app);

// The file has exactly the size and its SHA-256 is the digest. Never fails.
bool freistell_datei_pruefen(const std::filesystem::path& pfad, const FreistellDatei& d);

// {moeglich, bereit, mb}: a file counts as present only with the right size.
nlohmann::ordered_json freistellen_stand(const std::filesystem::path& ordner, const std::vector<FreistellDatei>& tabelle);

app::BefehlErgebnis freistellen_status(app::Befehlskontext& k);
app::BefehlErgebnis freistellen_vorbereiten(app::Befehlskontext& k);

}  // namespace kv::freistellen
