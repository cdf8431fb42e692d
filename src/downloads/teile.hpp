#pragma once
// Part state of a segmented download: the file size it belongs to and, per
// part, the bytes of that part already written. Kept beside the partial file
// under its name with ".teile" appended.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/fehler.hpp"

namespace kv::downloads {

struct Teile {
  std::uint64_t total = 0;
  std::vector<std::uint64_t> done;
  bool operator==(const Teile&) const = default;
};

// Half-open byte range [start, ende) of one part.
struct Teilbereich {
  std::uint64_t start = 0;
  std::uint64_t ende = 0;
  std::uint64_t laenge() const { return ende - start; }
  bool operator==(const Teilbereich&) const = default;
};

// n = min(max(total, 1), 3) parts laid end to end; the first total mod n are one byte longer.
std::vector<Teilbereich> teil_bereiche(std::uint64_t total);

// The length of a file, when it can be read.
std::optional<std::uint64_t> dateilaenge(const std::filesystem::path& p);

std::filesystem::path teile_pfad(const std::filesystem::path& teildatei);

// {"total":..,"done":[..]} compact, keys in this order.
std::string teile_text(const Teile& t);
// Object with any key order and other keys ignored, or [total, done]; anything
// else (missing or repeated key, fraction, negative number, trailing text) is nothing.
std::optional<Teile> teile_parsen(std::string_view text);

// Reads the whole state file; any failure gives nothing.
std::optional<Teile> teile_lesen(const std::filesystem::path& pfad);
// Writes the state over the file in one write, without a temporary sibling.
// Callers may drop a failure; it only says whether the text reached the file.
bool teile_schreiben(const std::filesystem::path& pfad, const Teile& t);

// The temporary sibling through which a running download replaces its state file.
std::filesystem::path teile_tmp_pfad(const std::filesystem::path& zustand);
// Writes the state into the temporary sibling and renames it over the state
// file, so a process killed meanwhile leaves the old state or the new one.
// When the new state did not arrive the old one stays, the temporary sibling
// is removed, and the error says why.
std::expected<void, ApiFehler> teile_ersetzen(const std::filesystem::path& zustand, const Teile& t);

}  // namespace kv::downloads
