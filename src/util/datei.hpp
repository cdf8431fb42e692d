#pragma once
// Small file helpers shared by every module: whole-file reads, atomic
// replacement through a temporary sibling, and keeping an unreadable file
// beside under a new name instead of overwriting it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::datei {

namespace fs = std::filesystem;

// The whole file as bytes; the error is the operating system's text.
std::expected<std::string, std::string> lesen(const fs::path& pfad);

// Writes a temporary sibling (<name>.tmp), flushes it to disk and renames it
// over the target. On failure the old file is untouched and the sibling removed.
std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt);
// The same through the given temporary sibling instead of "<name>.tmp".
std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view inhalt, const fs::path& tmp);

// Renames an unreadable file to "<name>.defekt-<UTC time>" so that nothing is
// lost when a fresh file is written in its place. Returns the new path.
std::expected<fs::path, std::string> beiseite_legen(const fs::path& pfad);

}  // namespace kv::datei
