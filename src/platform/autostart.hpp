#pragma once
// Start with the user session: an XDG autostart entry that runs the program
// with "--minimized".
#include <expected>
#include <filesystem>
#include <string>

namespace kv::platform {

// <XDG_CONFIG_HOME or ~/.config>/autostart/ch.korvane.download.desktop
std::expected<std::filesystem::path, std::string> autostart_datei();

// The entry's text for the given program path (quoted as desktop entries require).
std::string autostart_eintrag(const std::filesystem::path& programm);

// The program an entry starts, from the target of /proc/self/exe: after a
// package update replaced the running executable the kernel marks the target
// " (deleted)", and the entry names the installed program at that path.
std::filesystem::path programm_aus_exe_link(const std::filesystem::path& ziel);

// Writes or removes the entry. The program path defaults to this executable
// (/usr/bin/korvane when installed from the package).
std::expected<void, std::string> autostart_setzen(bool an, std::filesystem::path programm = {});
bool autostart_aktiv();

}  // namespace kv::platform
