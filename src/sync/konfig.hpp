#pragma once
// The folder-sync configuration, kept in settings.json under the key "sync":
// reading and writing its JSON form, and the checks a configuration from the
// page passes before it is stored.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv::sync {

struct SyncPair {
  std::string id;
  std::string localDir;
  std::string remoteDir;
  bool mirrorDeletes = false;
  bool skipHidden = true;
  bool paused = false;
  std::vector<std::string> exclude;
  bool operator==(const SyncPair&) const = default;
};

struct SyncConfig {
  bool enabled = false;
  bool autostart = true;
  std::vector<SyncPair> pairs;
  bool operator==(const SyncConfig&) const = default;
};

// From an object {enabled, autostart, pairs} or the array of the same three
// values; missing keys take their defaults, a pair without localDir or
// remoteDir and a value of the wrong type make the whole record unreadable.
std::expected<SyncConfig, std::string> sync_config_aus_json(const nlohmann::json& v);
// Every key, in the order enabled, autostart, pairs; within a pair id,
// localDir, remoteDir, mirrorDeletes, skipHidden, paused, exclude.
nlohmann::ordered_json sync_config_json(const SyncConfig& c);

// The stored configuration; defaults when the store or the value is unusable.
// An unreadable stored value is not lost: a copy of the store file is kept
// beside it and a line goes to standard error.
SyncConfig sync_config_laden(framework::App& app);

// A pair id that may name a state file: [A-Za-z0-9_-], 1 to 64 characters.
bool pair_id_gueltig(std::string_view id);
// "p", the milliseconds since 1970 and a process-wide counter, both in
// lower-case hexadecimal.
std::string neue_pair_id();

// Trimmed, "\" as "/", empty, "." and ".." segments handled, each segment
// made a safe file name, duplicates and empty entries dropped.
std::vector<std::string> exclude_normalise(const std::vector<std::string>& eintraege);

// True when one absolute POSIX path is the other or lies below it, compared
// whole component by whole component, case-sensitive.
bool ordner_ueberlappen(std::string_view a, std::string_view b);
// True when `innen` is `aussen` or lies below it, by whole components.
bool ordner_enthaelt(std::string_view aussen, std::string_view innen);

// Completes and checks a configuration from the page: ids (a missing,
// malformed or repeated id gets a new one), remote folders, exclusions, local
// folders and their overlaps, and, when switched on, the saved sign-in (asked
// through `anmeldung_gespeichert`). The first broken rule is the error.
std::expected<SyncConfig, ApiFehler> sync_config_normalise(SyncConfig c,
                                                           const std::function<bool()>& anmeldung_gespeichert);

}  // namespace kv::sync
