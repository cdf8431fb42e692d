/*
 * Feeds momentaufnahme_moeglich small lsblk trees and checks the decision and its wording. Each
 * constant holds one disk layout, and the table pairs it with a partition, the writable mount
 * points and whether lvm2 is present. One layout can serve several rows, since those inputs change
 * the outcome too. Refusals are also checked against the translation in kanal, which ties the two
 * modules' texts together.
 */
#include "systemsicherung_win/momentaufnahme.hpp"

#include <gtest/gtest.h>

#include "systemsicherung_win/kanal.hpp"

namespace kv::systemsicherung_win {
namespace {

using nlohmann::json;

// lsblk --json --bytes trees as machines of each kind print them.
json baum(const char* text) { return json::parse(text); }

// "/" lies straight on sda2, so that partition is refused, while sda1 can be read directly as long
// as /boot/efi is not listed as writable.
const char* EINFACH = R"({"blockdevices":[{"name":"sda","type":"disk","mountpoints":[null],"children":[
  {"name":"sda1","type":"part","mountpoints":["/boot/efi"]},
  {"name":"sda2","type":"part","mountpoints":["/"]},
  {"name":"sda3","type":"part","mountpoints":["[SWAP]"]}]}]})";

// The group name "deb-vg" contains a hyphen, which device-mapper doubles. The swap volume shares
// the group and the partition, so it must not count as lying on another device.
const char* LVM = R"({"blockdevices":[{"name":"nvme0n1","type":"disk","mountpoints":[null],"children":[
  {"name":"nvme0n1p1","type":"part","mountpoints":["/boot/efi"]},
  {"name":"nvme0n1p2","type":"part","mountpoints":[null],"children":[
    {"name":"deb--vg-root","type":"lvm","mountpoints":["/"]},
    {"name":"deb--vg-swap_1","type":"lvm","mountpoints":["[SWAP]"]}]}]}]})";

// The crypt node stands between sda2 and the volume, so the encryption reason has to win over the
// one for stacked volumes.
const char* LVM_LUKS = R"({"blockdevices":[{"name":"sda","type":"disk","mountpoints":[null],"children":[
  {"name":"sda1","type":"part","mountpoints":["/boot"]},
  {"name":"sda2","type":"part","mountpoints":[null],"children":[
    {"name":"sda2_crypt","type":"crypt","mountpoints":[null],"children":[
      {"name":"vg-root","type":"lvm","mountpoints":["/"]}]}]}]}]})";

// "/" comes second in the list, so looking at the first mount point alone would miss it.
const char* BTRFS = R"({"blockdevices":[{"name":"sda","type":"disk","mountpoints":[null],"children":[
  {"name":"sda2","type":"part","mountpoints":["/home","/"]}]}]})";

// vg-root appears twice, below the pool's metadata and its data, yet both paths run through sda2.
// The refusal therefore comes from the pool nodes in between, not from a second device.
const char* THIN = R"({"blockdevices":[{"name":"sda","type":"disk","mountpoints":[null],"children":[
  {"name":"sda2","type":"part","mountpoints":[null],"children":[
    {"name":"vg-pool_tmeta","type":"lvm","mountpoints":[null],"children":[
      {"name":"vg-pool-tpool","type":"lvm","mountpoints":[null],"children":[{"name":"vg-root","type":"lvm","mountpoints":["/"]}]}]},
    {"name":"vg-pool_tdata","type":"lvm","mountpoints":[null],"children":[
      {"name":"vg-pool-tpool","type":"lvm","mountpoints":[null],"children":[{"name":"vg-root","type":"lvm","mountpoints":["/"]}]}]}]}]}]})";

// The root volume is on sda2 alone; only vg-daten on sdb1 shows that the group spans two disks.
const char* ZWEI_PLATTEN = R"({"blockdevices":[
  {"name":"sda","type":"disk","mountpoints":[null],"children":[
    {"name":"sda2","type":"part","mountpoints":[null],"children":[{"name":"vg-root","type":"lvm","mountpoints":["/"]}]}]},
  {"name":"sdb","type":"disk","mountpoints":[null],"children":[
    {"name":"sdb1","type":"part","mountpoints":[null],"children":[{"name":"vg-daten","type":"lvm","mountpoints":["/srv"]}]}]}]})";

// loop3 is a top-level node without ancestors, so the partition has to be matched on the node
// itself as well as on its chain.
const char* ABBILD_EINGEHAENGT = R"({"blockdevices":[{"name":"vda","type":"disk","mountpoints":["/"]},
  {"name":"loop3","type":"loop","mountpoints":["/mnt/probe"]}]})";

TEST(Momentaufnahme, DecidedFromTheBlockDeviceTree) {
  using A = Momentaufnahme::Art;
  // Rows are filled by position, so the order of these fields must match the table below.
  struct Fall {
    const char* name;
    const char* baum;
    std::string partition;
    std::set<std::string> schreibbar;
    bool lvm2;
    A art;
    std::string meldung;
  };
  // The rows for loop3 differ only in whether /mnt/probe is writable, which moves the result from
  // Direkt to Keine. Rows that expect no refusal leave the message empty, and it is not compared.
  const std::vector<Fall> faelle{
      {"plain", EINFACH, "sda2", {"/"}, true, A::Keine, "Keine Momentaufnahme möglich: „/“ liegt nicht auf LVM"},
      {"lvm", LVM, "/dev/nvme0n1p2", {"/"}, true, A::Lvm, ""},
      {"lvm without lvm2", LVM, "nvme0n1p2", {"/"}, false, A::Keine, "Keine Momentaufnahme möglich: lvm2 ist nicht installiert"},
      {"lvm on luks", LVM_LUKS, "sda2", {"/"}, true, A::Keine,
       "Keine Momentaufnahme möglich: „/“ liegt auf einem verschlüsselten Datenträger"},
      {"btrfs", BTRFS, "sda2", {"/", "/home"}, true, A::Keine, "Keine Momentaufnahme möglich: „/“ liegt nicht auf LVM"},
      {"thin", THIN, "sda2", {"/"}, true, A::Keine,
       "Keine Momentaufnahme möglich: „/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume"},
      {"group on two disks", ZWEI_PLATTEN, "sda2", {"/", "/srv"}, true, A::Keine,
       "Keine Momentaufnahme möglich: „/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume"},
      {"image not in the tree", ABBILD_EINGEHAENGT, "/tmp/platte.img", {"/", "/mnt/probe"}, true, A::Direkt, ""},
      {"loop device mounted read-only", ABBILD_EINGEHAENGT, "/dev/loop3", {"/"}, true, A::Direkt, ""},
      {"loop device mounted writable", ABBILD_EINGEHAENGT, "/dev/loop3", {"/", "/mnt/probe"}, true, A::Keine,
       "Keine Momentaufnahme möglich: die Partition ist beschreibbar eingehängt (/mnt/probe)"},
      {"efi partition of a plain disk", EINFACH, "sda1", {"/"}, true, A::Direkt, ""},
  };
  for (const auto& f : faelle) {
    // Each row builds a fresh Blockgeraete, so no case depends on an earlier one. The row's name
    // is added to a failed check to identify it.
    const auto m = momentaufnahme_moeglich({baum(f.baum), f.schreibbar, f.lvm2}, f.partition);
    EXPECT_EQ(m.art, f.art) << f.name;
    if (f.art == A::Keine) {
      EXPECT_EQ(m.meldung(), f.meldung) << f.name;
      // The window application shows the reason in English from the German text alone.
      EXPECT_EQ(kanal::helfer_meldung_englisch(m.meldung()), m.meldung_en()) << f.name;
    }
  }
  // The table checks only the kind of result, so the split of "deb--vg-root" into group and volume
  // is tested here.
  const auto lvm = momentaufnahme_moeglich({baum(LVM), {"/"}, true}, "nvme0n1p2");
  EXPECT_EQ(lvm.vg, "deb-vg");
  EXPECT_EQ(lvm.lv, "root");
  // The loop compares two computed English texts with each other; this literal pins the actual
  // wording.
  EXPECT_EQ(momentaufnahme_moeglich({baum(EINFACH), {"/"}, true}, "sda2").meldung_en(), "No snapshot possible: \"/\" is not on LVM");
}

}  // namespace
}  // namespace kv::systemsicherung_win
