#pragma once
// The download queue's shared state and the values the settings hand to it.
// The transfer engine builds on this state.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::downloads {

// Byte-rate limiter shared by the download workers; 0 = no limit.
struct Bandbreitenbremse {
  std::mutex mutex;
  std::uint64_t bytes_pro_sekunde = 0;
};

struct Warteschlange {
  std::mutex mutex;
  std::vector<nlohmann::json> jobs;  // restored JobInfo records
  std::uint64_t naechste_id = 1;
  std::uint8_t parallel = 2;
  std::uint8_t konflikt = 2;  // 0 skip, 1 replace, 2 rename
  bool geaendert = false;
  Bandbreitenbremse bremse;
};

// <data folder>/downloads/warteschlange.json
std::filesystem::path warteschlange_pfad(const std::filesystem::path& datenordner);

// Reads the queue file as a JSON array of job records. A missing file is an
// empty list; an unreadable one is kept beside under a new name and counts as empty.
std::vector<nlohmann::json> warteschlange_laden(const std::filesystem::path& pfad);

// Applies parallel count (at least 1), conflict rule and bandwidth limit.
void einstellungen_uebernehmen(Warteschlange& w, std::uint8_t parallel, std::uint8_t konflikt, std::uint64_t kbps);

}  // namespace kv::downloads
