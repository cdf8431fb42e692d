#pragma once
// Small helpers that many modules share: safe file names, SHA-256 in hex, the
// device name, a data-folder file path without the framework, picked paths,
// and desktop notifications.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/app.hpp"

namespace kv {

inline constexpr const char* APP_KENNUNG = "ch.korvane.download";

// Characters that file systems refuse (and control characters) become "_";
// trailing dots and blanks are removed. The result may be empty.
std::string dateiname_sicher(std::string_view name);
// The same, appended to aus.
void dateiname_sicher_anhaengen(std::string& aus, std::string_view name);

std::string sha256_hex(std::span<const std::uint8_t> daten);
std::string sha256_hex(std::string_view daten);

// The device name shown to the service: host name and " (linux)".
std::string geraetename();

// <data base>/ch.korvane.download/geraet-<reduced id>, computed from the
// environment alone (helper modes). Absent without a base folder or when
// nothing of the id remains.
std::optional<std::filesystem::path> datenordner_datei(std::string_view id);

// The data folder computed the same way (XDG_DATA_HOME when it is an absolute
// path, else HOME/.local/share, else APPDATA).
std::optional<std::filesystem::path> datenordner_basis();

// Uses up the picks of paths the page names for a read, in one step: every
// path must be one an open dialog of ours answered or a drop on our window
// delivered, and a pick admits its path once (a path named twice, also in
// another spelling of it, is refused), else the call fails with "Diese Datei
// wurde weder gewählt noch hineingezogen." and no pick is used up.
std::expected<void, ApiFehler> gewaehlte_pfade_einloesen(framework::App& app, std::span<const std::string> pfade);

// A desktop notification through the framework. Its failure is `Other`
// "Benachrichtigung fehlgeschlagen: " / "Notification failed: " and the cause.
std::expected<void, ApiFehler> benachrichtigung_senden(framework::App& app, std::string_view titel, std::string_view text);

}  // namespace kv
