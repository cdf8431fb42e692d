#pragma once
// How the system partition is held still while it is read, decided from the
// block-device tree (lsblk --json) before a byte is read; needs no root.
//  - "/" on a linear LVM volume whose group lies on this partition alone:
//    an LVM snapshot of that volume;
//  - else nothing on the partition mounted writable: read as it is;
//  - else refused, with the reason.
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv::systemsicherung_win {

struct Momentaufnahme {
  enum class Art { Lvm, Direkt, Keine } art = Art::Keine;
  std::string vg, lv;              // Lvm
  std::string grund_de, grund_en;  // Keine: the reason

  // "Keine Momentaufnahme möglich: <reason>" (German; the helper's language).
  std::string meldung() const;
  std::string meldung_en() const;
};

struct Blockgeraete {
  nlohmann::json lsblk;                 // lsblk --json --bytes (--paths or not)
  std::set<std::string> schreibbar;     // mount points mounted read-write
  bool lvm2_vorhanden = true;           // lvcreate can be started
};

// `partition` names the partition's node ("sda2" or "/dev/sda2"). A
// partition the tree does not know (a disk image) holds nothing mounted.
Momentaufnahme momentaufnahme_moeglich(const Blockgeraete& geraete, std::string_view partition);

// vg and lv from a device-mapper name ("vg--a-root" → "vg-a", "root").
bool dm_name_teilen(std::string_view name, std::string& vg, std::string& lv);

}  // namespace kv::systemsicherung_win
