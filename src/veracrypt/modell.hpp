#pragma once
// What every container operation shares: the container name rule, the
// server entries that are containers, the lock file (LockInfo) with its
// owner and age rule, the local marker, and the tables of ciphers and hashes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/dateien.hpp"
#include "api/fehler.hpp"

namespace kv::veracrypt {

inline constexpr std::string_view SERVER_ORDNER = "/Persoenlich/Container";

// 1 to 40 Unicode scalars, each a letter, a digit, a blank, "-" or "_",
// neither end a blank.
std::expected<void, ApiFehler> container_name_pruefen(std::string_view name);

// The container name of a server entry: a file whose name ends in ".hc"
// (exact case) and does not begin with "."; the ending is taken off once, and
// the rest must pass the name rule. Absent for every other entry.
std::optional<std::string> container_name_von(const api::DirEntry& e);

struct LockInfo {
  std::string geraet;
  std::string benutzer;
  std::string zeit;
  bool operator==(const LockInfo&) const = default;
};

// The lock as an ordered object {geraet, benutzer, zeit} and as compact text.
nlohmann::ordered_json lock_objekt(const LockInfo& l);
std::string lock_json(const LockInfo& l);
// A JSON object with the three string keys (further keys ignored); absent
// for anything else.
std::optional<LockInfo> lock_parsen(std::string_view text);

using Uhr = std::function<std::chrono::system_clock::time_point()>;
inline std::chrono::system_clock::time_point jetzt() { return std::chrono::system_clock::now(); }

// RFC 3339 in UTC with "+00:00", a fraction only when it is not zero, in 3, 6
// or 9 digits, as few as hold it.
std::string zeit_text(std::chrono::system_clock::time_point t);
// An RFC 3339 date-time with any offset (a fraction of any length, "Z" or
// "±hh:mm"); absent when the text is no such time.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> zeit_lesen(std::string_view text);

enum class LockStand { Eigen, Aktiv, Veraltet };
// Own when geraet is this device's byte for byte; another device's lock is
// active while now − zeit is at most 86,399 whole seconds (a time in the
// future included); a zeit that does not parse is stale.
LockStand lock_beurteilen(const LockInfo& l, std::string_view geraet, std::chrono::system_clock::time_point jetzt);

struct Marker {
  std::uint64_t remote_size = 0;
  std::optional<std::string> remote_mtime;
  std::string sha;  // empty: no valid marker
  bool operator==(const Marker&) const = default;
};

std::string marker_json(const Marker& m);
// Never fails: damage or absence reads as the default marker.
Marker marker_parsen(std::string_view text);

// One row of a cipher or hash table: the key the page sends, the name shown
// and the name the volume tool takes on Linux.
struct Verfahren {
  std::string_view schluessel;
  std::string_view anzeige;
  std::string_view werkzeug;
};
enum class Tabelle { Verschluesselung, Hash };
// The tool's name for the key (byte for byte), or "Unbekannte <label>." /
// "Unknown <label>.".
std::expected<std::string_view, ApiFehler> tabelle_nachschlagen(Tabelle t, std::string_view schluessel);

}  // namespace kv::veracrypt
