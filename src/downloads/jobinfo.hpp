#pragma once
// One job of the download queue as the page, the event and the queue file see
// it, its seven states, and the compact JSON form with the keys in fixed order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_strikt.hpp"

namespace kv::downloads {

enum class JobZustand : std::uint8_t { Queued, Running, Paused, Done, Skipped, Error, Canceled };

std::string_view jobzustand_text(JobZustand z);
std::expected<JobZustand, std::string> jobzustand_lesen(const nlohmann::json& v);

// queued, running, paused
bool ist_aktiv(JobZustand z);
// queued, running, paused, error: the states the queue file keeps
bool wird_gespeichert(JobZustand z);

struct JobInfo {
  std::uint64_t id = 0;
  std::string name;
  std::string remotePath;
  std::string localPath;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t speed = 0;
  JobZustand state = JobZustand::Queued;
  std::optional<std::string> error;

  bool operator==(const JobInfo&) const = default;
};

nlohmann::ordered_json jobinfo_json(const JobInfo& j);
// The JSON array of the jobs, in the given order, and its compact text.
nlohmann::ordered_json jobs_wert(const std::vector<JobInfo>& jobs);
std::string jobs_json(const std::vector<JobInfo>& jobs);

// Object form only; a missing error reads as null, every other key is required,
// unknown keys are ignored.
std::expected<JobInfo, std::string> jobinfo_aus_json(const nlohmann::json& v);

}  // namespace kv::downloads

namespace kv::json {
template <>
inline std::expected<downloads::JobInfo, std::string> lesen<downloads::JobInfo>(const Json& v) {
  return downloads::jobinfo_aus_json(v);
}
}  // namespace kv::json
