#pragma once
// The download settings: where downloads go, what happens on a name conflict,
// how many run at once and the bandwidth limit. Kept in settings.json under
// the key "settings".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "basis/befehl.hpp"
#include "framework/app.hpp"

namespace kv::settings {

enum class TargetMode : std::uint8_t { Downloads, Desktop, Custom, Ask };
enum class OnConflict : std::uint8_t { Skip, Replace, Rename };

struct Settings {
  TargetMode targetMode = TargetMode::Downloads;
  std::optional<std::string> customDir;
  OnConflict onConflict = OnConflict::Rename;
  std::uint8_t parallel = 2;
  std::uint64_t bandwidthKbps = 0;

  bool operator==(const Settings&) const = default;
};

// Strict reading: missing keys take their defaults, other keys are ignored,
// any rule broken makes the whole record invalid.
std::expected<Settings, std::string> settings_aus_json(const nlohmann::json& v);
nlohmann::ordered_json settings_json(const Settings& s);  // keys in table order

// parallel into 1..5; "custom" without a folder becomes "downloads".
Settings normalisieren(Settings s);

// Reads the stored record; never fails (defaults on any problem).
Settings settings_lesen(framework::App& app);

// Commands.
app::BefehlErgebnis get_settings(app::Befehlskontext& k);
app::BefehlErgebnis save_settings(app::Befehlskontext& k);

}  // namespace kv::settings

namespace kv::json {
template <>
inline std::expected<settings::Settings, std::string> lesen<settings::Settings>(const Json& v) {
  return settings::settings_aus_json(v);
}
}  // namespace kv::json
