#pragma once
// The backup run: holds the system partition still, maps its used blocks,
// pipes the image stream into `restic backup --stdin` and thins out old
// snapshots.
#include <cstdint>
#include <expected>
#include <array>
#include <mutex>
#include <optional>
#include <vector>
#include <set>
#include <string>
#include <string_view>

#include "systemsicherung_win/datensaetze.hpp"

namespace kv::systemsicherung_win {

// What the reader of restic's JSON output keeps of the last summary line.
struct Zusammenfassung {
  std::mutex sperre;
  std::optional<std::uint64_t> daten_neu;     // data_added
  std::optional<std::string> stand;           // snapshot_id
};

// Reads restic's standard output line by line until its end and closes it.
void restic_json_lesen(int fd, Zusammenfassung& z);

// The arguments after "forget": counts of 0 daily become 1; caps 60, 52, 36.
std::vector<std::string> aufraeum_argumente(const std::array<std::uint32_t, 3>& behalten);

// Now as RFC 3339 local time with a numeric offset.
std::string erstellt_jetzt();

// The computer's name: the device label without its " (linux)".
std::string rechnername();

// The mount points mounted read-write, from the mount table.
std::set<std::string> schreibbare_einhaengungen();

std::expected<void, std::string> helfer_sichern(const std::string& passwort, const Auftrag& auftrag, GeteilterStatus& status);

}  // namespace kv::systemsicherung_win
