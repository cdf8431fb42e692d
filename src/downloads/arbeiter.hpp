#pragma once
// The download worker: carries one job of the queue from running to done or
// error, as one resumable stream or, for large files, in parts; retries
// interrupted transfers three times after 2, 4 and 8 seconds.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "api/fehler.hpp"
#include "downloads/warteschlange.hpp"

namespace kv::downloads {

void download_arbeiter(std::shared_ptr<Warteschlange> w, std::uint64_t id, std::stop_token stop);

// Checks the partial file's size, replaces an existing target with it and
// records the job's final size.
std::expected<void, ApiFehler> download_abschliessen(Warteschlange& w, const std::filesystem::path& teildatei,
                                                     const std::filesystem::path& ziel, std::uint64_t id,
                                                     std::uint64_t total);

}  // namespace kv::downloads
