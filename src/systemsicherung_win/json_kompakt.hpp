#pragma once
// The compact form every record of the system backup is written in: keys in
// insertion order, no blanks, null for an absent value.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::systemsicherung_win {

using OJson = nlohmann::ordered_json;

inline std::string kompakt(const OJson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

template <class T>
OJson oder_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

}  // namespace kv::systemsicherung_win
