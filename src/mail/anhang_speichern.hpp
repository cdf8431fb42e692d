#pragma once
// Writing a received attachment to a local file: only where the user chose,
// under a cleaned name that stays inside a chosen folder, through a ".teil"
// file renamed into place.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "mail/mime_lesen.hpp"

namespace kv::mail {

// The file name for a folder target: control characters, invisible format
// characters and " * / : < > ? \ | dropped, white space trimmed, "anhang"
// for an empty name, "." or "..", at most 120 characters.
std::string anhang_dateiname(std::string_view name);

// The name itself when nothing exists under it in the folder, else the first
// free "stem (n).ext" with n = 2, 3, ... ("Bericht (2).pdf",
// "archiv.tar (2).gz", ".profil (2)").
std::filesystem::path freier_dateiname(const std::filesystem::path& ordner, const std::string& name);

// Writes the bytes to the target and returns its path as text (broken UTF-8
// replaced). `ziel`:
// - "": our own save dialog, offering the cleaned name; nullopt when it is
//   cancelled.
// - a path picked in a save dialog of ours, or a folder picked in an open
//   dialog of ours: the pick is used up. A folder gets a free file name in it.
// - anything else is refused ("Dieser Speicherort wurde in keinem Dialog
//   gewählt.") and nothing is written.
// The file is written as "<target>.teil" and renamed over the target; folder,
// write and rename failures are Io errors with the system's text.
std::expected<std::optional<std::string>, ApiFehler> anhang_ablegen(framework::App& app, const GeladenerAnhang& anhang,
                                                                   const std::string& ziel);

}  // namespace kv::mail
