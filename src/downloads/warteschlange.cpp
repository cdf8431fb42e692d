#include "downloads/warteschlange.hpp"

#include <algorithm>

#include "util/datei.hpp"
#include "util/json_strikt.hpp"

namespace kv::downloads {

std::filesystem::path warteschlange_pfad(const std::filesystem::path& datenordner) {
  return datenordner / "downloads" / "warteschlange.json";
}

std::vector<nlohmann::json> warteschlange_laden(const std::filesystem::path& pfad) {
  std::error_code ec;
  if (!std::filesystem::exists(pfad, ec)) return {};
  auto text = datei::lesen(pfad);
  if (!text) return {};
  auto wert = json::parsen_strikt(*text);
  if (!wert || !wert->is_array()) {
    (void)datei::beiseite_legen(pfad);
    return {};
  }
  return std::vector<nlohmann::json>(wert->begin(), wert->end());
}

void einstellungen_uebernehmen(Warteschlange& w, std::uint8_t parallel, std::uint8_t konflikt, std::uint64_t kbps) {
  {
    std::lock_guard lock(w.mutex);
    w.parallel = std::max<std::uint8_t>(1, parallel);
    w.konflikt = konflikt;
  }
  std::lock_guard lock(w.bremse.mutex);
  w.bremse.bytes_pro_sekunde = kbps * 1024;
}

}  // namespace kv::downloads
