#pragma once
// The cache file <data>/kalender/cache.json: read once at start (anything
// unreadable, or a version other than 1, gives the empty cache silently) and
// replaced whole through cache.tmp beside it.
#include <filesystem>
#include <optional>

#include "kalender/datensaetze.hpp"

namespace kv::kalender {

std::optional<std::filesystem::path> kalender_cache_pfad(const std::filesystem::path& datenordner);

// Never fails: the empty cache (version 0) when the file does not serve.
Cache kalender_cache_laden(const std::filesystem::path& datenordner);

// Silent on failure; cache.json is either the old or the new file, whole.
// The caller holds the cache's write lock.
void kalender_cache_schreiben(const std::filesystem::path& datenordner, const Cache& cache);

}  // namespace kv::kalender
