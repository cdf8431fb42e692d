/*
 * Decides whether a job's server path, local path and name may enter the queue; the first check
 * that fails supplies the error.
 */
#include "downloads/jobpfade.hpp"

#include "api/dateien.hpp"
#include "downloads/namen.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

// Shown alike in both languages.
ApiFehler ungueltiger_pfad() { return ApiFehler::other("Ungültiger Pfad.", "Ungültiger Pfad."); }

}  // namespace

std::expected<void, ApiFehler> server_pfad_pruefen(std::string_view remote) {
  // The added "/" keeps a sibling that merely begins with the same letters out of the personal
  // area.
  const bool persoenlich = remote == api::PERSO_WURZEL || remote.starts_with(std::string(api::PERSO_WURZEL) + "/");
  return persoenlich ? api::nur_persoenlich(remote) : api::bereich_pfad(remote);
}

std::expected<void, ApiFehler> lokaler_ordner_pruefen(const fs::path& ordner) {
  if (!ordner.is_absolute()) return std::unexpected(ungueltiger_pfad());
  // Compares whole path components, so a folder called "a..b" passes while "a/../b" does not.
  for (const auto& teil : ordner)
    if (teil == "..") return std::unexpected(ungueltiger_pfad());
  return {};
}

std::expected<void, ApiFehler> job_pfade_pruefen(std::string_view remote, const std::string& lokal, std::string_view name) {
  if (auto r = server_pfad_pruefen(remote); !r) return r;
  const fs::path p(lokal);
  if (auto r = lokaler_ordner_pruefen(p); !r) return r;
  const std::string datei = p.filename().string();
  // A path ending in a slash has an empty file name. Comparing with the cleaned name refuses an
  // unsuitable one instead of silently changing it.
  if (datei.empty() || !gueltiges_utf8(datei) || dateiname_bereinigen(datei) != datei || name.size() > NAME_HOECHSTENS)
    return std::unexpected(ungueltiger_pfad());
  return {};
}

}  // namespace kv::downloads
