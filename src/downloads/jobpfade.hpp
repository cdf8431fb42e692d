#pragma once
// Which paths a job of the queue may have. The restore at start keeps only
// jobs that pass, and `enqueue` refuses what does not pass, so nothing is
// added that a restart would drop.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::downloads {

inline constexpr std::size_t NAME_HOECHSTENS = 512;  // bytes of a job's display name

// The service path lies in the personal area or in the archive, by the
// storage-area guards of the service layer; the refusal carries the guard's text.
std::expected<void, ApiFehler> server_pfad_pruefen(std::string_view remote);

// An absolute local folder without ".." components; else "Ungültiger Pfad.".
std::expected<void, ApiFehler> lokaler_ordner_pruefen(const std::filesystem::path& ordner);

// Both paths and the name of one job: the local path as a folder above, with a
// file name that is valid UTF-8 and already safe (dateiname_bereinigen leaves
// it as it is), and a name of at most NAME_HOECHSTENS bytes.
std::expected<void, ApiFehler> job_pfade_pruefen(std::string_view remote, const std::string& lokal, std::string_view name);

}  // namespace kv::downloads
