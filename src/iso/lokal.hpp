#pragma once
// The images in an ISO folder: ".iso" files with the record the download
// wrote beside them ("<name>.korvane.json"), or without one (a file of the
// user's own), and the program's default folder for them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::iso {

// <Downloads>/Korvane-ISO (home or "." when Downloads is unknown).
std::filesystem::path iso_standardordner();

struct LokaleIso {
  std::string datei, pfad;
  std::uint64_t groesse = 0;
  std::string id, name, version;
  bool geprueft = false;
  std::string hinweis;
};

// The meta record, read strictly: every key present with its type, no key twice.
std::expected<LokaleIso, std::string> lokale_iso_lesen(std::string_view text);

struct IsoDatei {
  std::string datei;
  std::filesystem::path pfad;
  std::uint64_t groesse = 0;
  std::optional<LokaleIso> meta;  // only when it names this file
};

// The regular ".iso" files of the folder (no links), by name; none when the
// folder does not exist.
std::vector<IsoDatei> lokale_isos(const std::filesystem::path& ordner);

// {id, datei, groesse, geprueft, hinweis} as the page receives it.
nlohmann::ordered_json iso_datei_json(const IsoDatei& d);

// Whether the name ends in ".iso" (any case).
bool iso_name(std::string_view name);

}  // namespace kv::iso
