#pragma once
// The image from a downloaded zip archive.
#include <expected>
#include <filesystem>

#include "api/fehler.hpp"

namespace kv::iso {

// Unpacks the first regular ".iso" entry whose base name is a valid file
// name into the folder (through a temporary sibling) and removes the archive.
// An archive with an entry that climbs out (".."), starts at the root or is a
// link is refused whole, as is one without an image; the folder keeps
// nothing of a refused or failed unpacking.
std::expected<std::filesystem::path, ApiFehler> iso_aus_zip(const std::filesystem::path& archiv,
                                                            const std::filesystem::path& ordner);

}  // namespace kv::iso
