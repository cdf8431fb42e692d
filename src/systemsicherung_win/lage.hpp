#pragma once
// The system disk's layout in the forms the image header keeps (style "GPT"
// or "MBR", braced upper-case GUIDs, decimal MBR types), read from
// `sfdisk --json`, and where the system disk and partition are.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::systemsicherung_win {

struct Teil {
  std::uint32_t nr = 0;
  std::uint64_t start = 0;
  std::uint64_t laenge = 0;
  std::string gpt;  // partition type, empty on an MBR disk
  std::string mbr;  // partition type in decimal, empty on a GPT disk
  std::string guid;
  bool aktiv = false;
  std::string laufwerk;

  bool operator==(const Teil&) const = default;
};

struct Lage {
  std::uint32_t disk = 0;
  std::uint32_t system_nr = 0;
  std::string stil;
  std::uint64_t groesse = 0;
  std::uint32_t sektor = 0;
  std::string guid;
  std::optional<std::uint32_t> signatur;
  std::vector<Teil> teile;
  bool bitlocker = false;
  std::string schatten;  // the snapshot's ID ("" when the partition is read as it is)
  std::string geraet;    // what the copy of the system partition is read from
  std::string system;
};

// The layout from sfdisk's JSON output for a disk of `groesse` bytes. A
// partition that reaches past the disk's end is an error.
std::expected<Lage, std::string> lage_aus_sfdisk(const nlohmann::json& sfdisk, std::uint64_t groesse);

// Where the system lives.
struct Systemort {
  std::string platte;                  // disk image or block device
  std::uint32_t partition = 0;         // its number on the disk
  std::string partitionsgeraet;        // the partition's block device, empty when it has none (an image)
  std::optional<std::string> volumen;  // "<vg>/<lv>" of "/" when it is on LVM
};

// A test build takes KORVANE_SYSTEMPLATTE, KORVANE_SYSTEMPARTITION ("<nr>" or
// "<nr>:<block device>") and KORVANE_SYSTEMVOLUME; otherwise the disk and
// partition under "/" from lsblk.
std::expected<Systemort, std::string> systemort_finden();

// The disk's size in bytes (a file's length or a block device's size).
std::expected<std::uint64_t, std::string> platten_groesse(const std::string& pfad);

// os-release's PRETTY_NAME, a blank and the kernel release.
std::string system_text();

}  // namespace kv::systemsicherung_win
