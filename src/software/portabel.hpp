#pragma once
// Unpacking a portable ZIP into its own folder. Only plain files and folders
// with relative names unpack; an entry that climbs out ("..", an absolute
// path), a link or a device fails the whole archive before anything is
// written. The folder must be new or carry our marker file; it is rebuilt
// beside the old one and swapped in, so a failure leaves the old folder as
// it was and nothing of the archive behind. "/" and the home folder are
// never a target.
#include <expected>
#include <filesystem>
#include <string>

namespace kv::software {

inline constexpr const char* PORTABEL_MARKE = ".korvane-portabel";

// The error is the reason, for "Entpacken fehlgeschlagen: " to carry.
std::expected<void, std::string> zip_entpacken(const std::filesystem::path& archiv, const std::filesystem::path& ziel);

}  // namespace kv::software
