#pragma once
// The user's known folders (XDG user dirs on Linux).
#include <expected>
#include <filesystem>
#include <string>

namespace kv::platform {

enum class Bekannt { Downloads, Desktop, Dokumente };

// The folder from user-dirs.dirs, else the usual name under HOME.
std::expected<std::filesystem::path, std::string> bekannter_ordner(Bekannt welcher);

}  // namespace kv::platform
