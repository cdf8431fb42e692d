/*
 * Decides from the lsblk tree whether a partition can be read through an LVM snapshot, directly,
 * or not at all. momentaufnahme_moeglich walks the tree once to find "/" below the partition and a
 * second time to see whether its volume or group also appears elsewhere. The checks then run in a
 * fixed order, and the first that fails supplies the reason in both languages. Both walks use
 * alle_knoten, which hands each node over with its chain of ancestors.
 */
#include "systemsicherung_win/momentaufnahme.hpp"

#include <vector>

namespace kv::systemsicherung_win {

namespace {

using nlohmann::json;

std::string text(const json& knoten, const char* key) {
  auto it = knoten.find(key);
  return it != knoten.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Cutting at the last slash makes "/dev/sda2" equal to "sda2", so trees with and without full
// paths work alike.
std::string kurzname(std::string_view name) {
  const auto s = name.rfind('/');
  return std::string(s == std::string_view::npos ? name : name.substr(s + 1));
}

// Reads the "mountpoints" list and the single "mountpoint" field. Null entries, which stand for
// not mounted, are dropped.
std::vector<std::string> einhaengepunkte(const json& knoten) {
  std::vector<std::string> out;
  if (auto it = knoten.find("mountpoints"); it != knoten.end() && it->is_array())
    for (const auto& m : *it)
      if (m.is_string()) out.push_back(m.get<std::string>());
  if (auto m = text(knoten, "mountpoint"); !m.empty()) out.push_back(m);
  return out;
}

// Points into the caller's tree, so the tree must outlive the pointer; null means no child list.
const json* kinder(const json& knoten) {
  auto it = knoten.find("children");
  return it != knoten.end() && it->is_array() ? &*it : nullptr;
}

// Every node of the tree with its chain of ancestors (root first).
void besuchen(const json& knoten, std::vector<const json*>& kette,
              const std::function<void(const json&, const std::vector<const json*>&)>& f) {
  // The node comes before its children, and kette does not yet contain it. The callback must not
  // keep kette itself, since it changes as the walk goes on.
  f(knoten, kette);
  if (const json* k = kinder(knoten)) {
    kette.push_back(&knoten);
    for (const auto& kind : *k) besuchen(kind, kette, f);
    kette.pop_back();
  }
}

// A node listed below two parents is visited once for each, with a different chain. The search for
// volumes on another device relies on that.
void alle_knoten(const json& lsblk, const std::function<void(const json&, const std::vector<const json*>&)>& f) {
  auto it = lsblk.find("blockdevices");
  if (it == lsblk.end() || !it->is_array()) return;
  std::vector<const json*> kette;
  for (const auto& k : *it) besuchen(k, kette, f);
}

Momentaufnahme keine(std::string de, std::string en) {
  Momentaufnahme m;
  m.art = Momentaufnahme::Art::Keine;
  m.grund_de = std::move(de);
  m.grund_en = std::move(en);
  return m;
}

bool ist_partition(const json& knoten, const std::string& name) { return kurzname(text(knoten, "name")) == name; }

}  // namespace

// The test expects kanal::helfer_meldung_englisch to turn this text into meldung_en(), so new or
// reworded reasons must fit that translation too.
std::string Momentaufnahme::meldung() const { return "Keine Momentaufnahme möglich: " + grund_de; }
std::string Momentaufnahme::meldung_en() const { return "No snapshot possible: " + grund_en; }

// A doubled hyphen is a literal one, and the first single hyphen separates group from volume.
// Later single hyphens stay in the volume: "vg-pool-tpool" gives "vg" and "pool-tpool". On false,
// vg and lv may hold partial text.
bool dm_name_teilen(std::string_view name, std::string& vg, std::string& lv) {
  vg.clear();
  lv.clear();
  bool im_vg = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '-' && i + 1 < name.size() && name[i + 1] == '-') {
      (im_vg ? vg : lv) += '-';
      // Skips the second hyphen of the pair, which would otherwise be taken for the separator.
      ++i;
    } else if (c == '-' && im_vg) {
      im_vg = false;
    } else {
      (im_vg ? vg : lv) += c;
    }
  }
  return !im_vg && !vg.empty() && !lv.empty();
}

Momentaufnahme momentaufnahme_moeglich(const Blockgeraete& geraete, std::string_view partition) {
  const std::string name = kurzname(partition);
  // The node that carries "/", with the nodes between it and the partition.
  const json* wurzel = nullptr;
  std::vector<const json*> zwischen;
  bool wurzel_woanders = false;  // the volume of "/" also lies on another device
  std::vector<std::string> teil_einhaengungen;
  std::string wurzel_name;
  alle_knoten(geraete.lsblk, [&](const json& k, const std::vector<const json*>& kette) {
    // p is the partition's place in the chain, or the chain's length when it is not among the
    // ancestors.
    std::size_t p = kette.size();
    for (std::size_t i = 0; i < kette.size(); ++i)
      if (ist_partition(*kette[i], name)) p = i;
    const bool unter_partition = p < kette.size() || ist_partition(k, name);
    const auto punkte = einhaengepunkte(k);
    if (unter_partition)
      for (const auto& m : punkte) teil_einhaengungen.push_back(m);
    for (const auto& m : punkte) {
      if (m != "/") continue;
      if (unter_partition) {
        wurzel = &k;
        wurzel_name = text(k, "name");
        // Keeps the nodes strictly between the partition and "/". If "/" is on the partition
        // itself, the list is empty.
        zwischen.assign(p < kette.size() ? kette.begin() + static_cast<std::ptrdiff_t>(p) + 1 : kette.end(), kette.end());
      }
    }
  });
  // lsblk lists a volume below each device it spans: a volume of the same
  // group seen outside the partition means the group spans another device.
  std::string wurzel_vg, wurzel_lv;
  const bool wurzel_dm = wurzel && dm_name_teilen(kurzname(wurzel_name), wurzel_vg, wurzel_lv);
  if (wurzel) {
    alle_knoten(geraete.lsblk, [&](const json& k, const std::vector<const json*>& kette) {
      std::string vg, lv;
      // Comparing the group as well as the name catches a root volume that lies here alone while a
      // sibling volume sits on another disk.
      const bool gleiche_gruppe = wurzel_dm && text(k, "type") == "lvm" && dm_name_teilen(kurzname(text(k, "name")), vg, lv) &&
                                  vg == wurzel_vg;
      if (text(k, "name") != wurzel_name && !gleiche_gruppe) return;
      bool unter = false;
      for (const json* a : kette) unter = unter || ist_partition(*a, name);
      if (!unter) wurzel_woanders = true;
    });
  }

  // Nothing below the partition carries "/", so only writable mounts stand in the way. A partition
  // missing from the tree has collected no mounts and is read directly.
  if (!wurzel) {
    for (const auto& m : teil_einhaengungen)
      if (geraete.schreibbar.contains(m))
        return keine("die Partition ist beschreibbar eingehängt (" + m + ")",
                     "the partition is mounted writable (" + m + ")");
    Momentaufnahme m;
    m.art = Momentaufnahme::Art::Direkt;
    return m;
  }
  // Encryption is tested before the check on in-between nodes, which would also refuse such a
  // chain but with the wrong reason.
  for (const json* z : zwischen)
    if (text(*z, "type") == "crypt")
      return keine("„/“ liegt auf einem verschlüsselten Datenträger", "\"/\" is on an encrypted device");
  if (text(*wurzel, "type") == "crypt")
    return keine("„/“ liegt auf einem verschlüsselten Datenträger", "\"/\" is on an encrypted device");
  if (text(*wurzel, "type") != "lvm") return keine("„/“ liegt nicht auf LVM", "\"/\" is not on LVM");
  // A linear volume hangs directly below its partition. Thin pools put their own nodes in between,
  // so a non-empty zwischen rules out a snapshot.
  if (!zwischen.empty() || wurzel_woanders || text(*wurzel, "type").starts_with("raid"))
    return keine("„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume", "\"/\" is on a thin, RAID or multi-disk volume");
  Momentaufnahme m;
  if (!dm_name_teilen(kurzname(wurzel_name), m.vg, m.lv)) return keine("„/“ liegt nicht auf LVM", "\"/\" is not on LVM");
  // Tested last, so a layout that cannot work is reported ahead of a missing package.
  if (!geraete.lvm2_vorhanden) return keine("lvm2 ist nicht installiert", "lvm2 is not installed");
  m.art = Momentaufnahme::Art::Lvm;
  return m;
}

}  // namespace kv::systemsicherung_win
