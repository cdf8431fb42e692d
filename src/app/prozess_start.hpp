#pragma once
// The process entry: the first argument alone picks the role.
#include <string>
#include <vector>

namespace kv::app {

enum class Rolle { RclonePass, UsbHelfer, Systemsicherung, SystemsicherungEinrichten, Fenster };

Rolle rolle_waehlen(const std::vector<std::string>& args);

// Writes KV_RCLONE_PASS and one line feed to stdout (nothing when unset or not UTF-8).
void rclone_pass_ausgeben();

// The window application; returns the event loop's exit code (101 when it cannot be built).
int app_starten(const std::vector<std::string>& args);

}  // namespace kv::app
