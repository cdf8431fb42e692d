#pragma once
// The snapshots of the device repositories as the page lists them: restic's
// JSON snapshot list made into rows, the rows of a device, and the rule for
// a snapshot id the page names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::systemsicherung {

struct SicherungsStand {
  std::string id;
  std::string zeit;      // the first 19 characters of restic's time
  std::string snapshot;  // the rest of the first "snapshot=" tag
  std::string rechner;
  std::optional<std::uint64_t> groesse;
  std::string art;  // "abbild" or "timeshift"
  std::optional<std::uint64_t> platte;

  bool operator==(const SicherungsStand&) const = default;
};

struct GeraetStaende {
  std::string geraet;
  bool dieses = false;
  std::vector<SicherungsStand> staende;
  bool gesperrt = false;
  std::optional<std::string> fehler;
};

// One element of the list, or nothing for one without a string id.
std::optional<SicherungsStand> stand_aus_json(const nlohmann::json& v);
// The whole list, newest first (stable); an empty list for text that is no
// JSON array.
std::vector<SicherungsStand> staende_lesen(std::string_view text);

// 8 to 64 hexadecimal digits.
bool stand_id_pruefen(std::string_view id);

nlohmann::ordered_json stand_json(const SicherungsStand& s);
// {geraet, dieses, staende, gesperrt, fehler}.
nlohmann::ordered_json geraet_staende_json(const GeraetStaende& g);

}  // namespace kv::systemsicherung
