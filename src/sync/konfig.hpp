#pragma once
// The folder-sync configuration, kept in settings.json under the key "sync".
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace kv::sync {

struct SyncConfig {
  bool enabled = false;
  bool autostart = true;
  std::vector<nlohmann::json> pairs;  // SyncPair records
};

// From an object {enabled, autostart, pairs} or the array of the same three
// values; missing keys take their defaults.
std::expected<SyncConfig, std::string> sync_config_aus_json(const nlohmann::json& v);

// The stored configuration; defaults when the store or the value is unusable.
SyncConfig sync_config_laden(framework::App& app);

}  // namespace kv::sync
