/*
 * Picks the folder for a download from the target mode in the settings. The known folders go
 * through one helper, which turns a failed lookup into an ApiFehler with a German and an English
 * text. A caller therefore has to tell three results apart: an error, a path, or success without a
 * path.
 */
#include "downloads/zielordner.hpp"

#include "platform/ordner.hpp"

namespace kv::downloads {

namespace {
std::expected<std::optional<std::filesystem::path>, ApiFehler> bekannt(platform::Bekannt welcher) {
  auto ordner = platform::bekannter_ordner(welcher);
  if (!ordner)
    return std::unexpected(ApiFehler::other("Zielordner nicht gefunden: unknown path", "Target folder not found: unknown path"));
  return std::optional(*ordner);
}
}  // namespace

std::expected<std::optional<std::filesystem::path>, ApiFehler> zielordner_aufloesen(const settings::Settings& s) {
  using settings::TargetMode;
  switch (s.targetMode) {
    case TargetMode::Downloads: return bekannt(platform::Bekannt::Downloads);
    case TargetMode::Desktop: return bekannt(platform::Bekannt::Desktop);
    case TargetMode::Custom:
      if (!s.customDir || s.customDir->empty()) return bekannt(platform::Bekannt::Downloads);
      return std::optional(std::filesystem::path(*s.customDir));
    case TargetMode::Ask: return std::optional<std::filesystem::path>();
  }
  // Reached only with a mode that none of the cases names; it then counts like Ask.
  return std::optional<std::filesystem::path>();
}

}  // namespace kv::downloads
