/*
 * Works out where the root volume's extents lie on its partition and presents partition and
 * snapshot as one readable source. lvm_lage_lesen runs the three lvm2 reports and hands their
 * texts to lvm_lage_aus_berichten, which accepts only linear segments in a group on one device.
 * From the resulting LvmLage, ausserhalb gives the ranges around the extents, lvm_karte marks what
 * is in use, and LvmQuelle translates partition offsets into volume offsets. These three share the
 * same arithmetic: extent n starts at pe_start + n * extent.
 */
#include "systemsicherung_win/lvm.hpp"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/prozess.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

namespace {

using nlohmann::json;

// The rows of an lvm2 JSON report ("report": [{"<art>": [...]}]).
std::expected<std::vector<json>, std::string> zeilen(const std::string& text, const char* art) {
  // Parsing without exceptions turns malformed text into a discarded value, tested next.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("report") || !j["report"].is_array() || j["report"].empty())
    return std::unexpected(std::string("lvm2: unreadable report"));
  const json& r = j["report"][0];
  if (!r.contains(art) || !r[art].is_array()) return std::unexpected(std::string("lvm2: unreadable report"));
  // The rows are copied because j ends with this function.
  return std::vector<json>(r[art].begin(), r[art].end());
}

// The reports carry numbers as strings. Digits alone are accepted, so a value with a unit suffix
// fails, which is why bericht asks for plain bytes.
std::expected<std::uint64_t, std::string> zahl(const json& zeile, const char* key) {
  auto it = zeile.find(key);
  if (it == zeile.end() || !it->is_string()) return std::unexpected(std::string("lvm2: missing ") + key);
  const std::string s = it->get<std::string>();
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::unexpected(std::string("lvm2: bad ") + key);
  return std::stoull(s);
}

// Puts the common options before the caller's. When the tool exits with an error, the first line
// of its error output becomes the reason.
std::expected<std::string, std::string> bericht(const std::string& programm, std::vector<std::string> args) {
  args.insert(args.begin(), {"--reportformat", "json", "--units", "b", "--nosuffix"});
  auto r = platform::prozess_ausfuehren(programm, args);
  if (!r) return std::unexpected(programm + ": " + r.error());
  if (r->exit_code != 0) return std::unexpected(std::string(winproc::erste_zeile(r->fehler_ausgabe)));
  return r->ausgabe;
}

}  // namespace

std::expected<LvmLage, std::string> lvm_lage_aus_berichten(const std::string& pvs, const std::string& vgs,
                                                          const std::string& lvs, const std::string& lv) {
  LvmLage l;
  auto pv = zeilen(pvs, "pv");
  if (!pv) return std::unexpected(pv.error());
  if (pv->size() != 1) return std::unexpected(std::string("lvm2: no physical volume"));
  if (auto v = zahl((*pv)[0], "pe_start")) l.pe_start = *v; else return std::unexpected(v.error());
  if (auto v = zahl((*pv)[0], "pv_pe_count")) l.pe_anzahl = *v; else return std::unexpected(v.error());
  auto vg = zeilen(vgs, "vg");
  if (!vg) return std::unexpected(vg.error());
  if (vg->size() != 1) return std::unexpected(std::string("lvm2: no volume group"));
  if (auto v = zahl((*vg)[0], "vg_extent_size")) l.extent = *v; else return std::unexpected(v.error());
  if (auto v = zahl((*vg)[0], "vg_free_count")) l.frei = *v; else return std::unexpected(v.error());
  // The pvs report covers only the device it was asked about, so the group's own count has to show
  // that no second device belongs to it.
  auto pvs_anzahl = zahl((*vg)[0], "pv_count");
  if (!pvs_anzahl) return std::unexpected(pvs_anzahl.error());
  if (*pvs_anzahl != 1) return std::unexpected(std::string("„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume"));
  auto seg = zeilen(lvs, "seg");
  if (!seg) return std::unexpected(seg.error());
  for (const auto& z : *seg) {
    // The report lists the whole group, so rows of other volumes are skipped before their layout
    // is judged.
    if (z.value("lv_name", "") != lv) continue;
    if (z.value("segtype", "") != "linear")
      return std::unexpected(std::string("„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume"));
    // "<device>:<first>-<last>"
    const std::string bereich = z.value("seg_pe_ranges", "");
    // Searching from the right keeps colons and hyphens in the device path out of the way.
    // "/dev/sda3:256-1279" gives first extent 256; a blank would mean several ranges and is
    // refused.
    const auto dp = bereich.rfind(':'), strich = bereich.rfind('-');
    if (dp == std::string::npos || strich == std::string::npos || strich < dp || bereich.find(' ') != std::string::npos)
      return std::unexpected(std::string("„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume"));
    LvmSegment s;
    auto le = zahl(z, "seg_start_pe");
    auto n = zahl(z, "seg_size_pe");
    if (!le || !n) return std::unexpected(std::string("lvm2: unreadable report"));
    s.le = *le;
    s.anzahl = *n;
    s.pe = std::stoull(bereich.substr(dp + 1, strich - dp - 1));
    l.wurzel.push_back(s);
  }
  // A volume name that matches no row also ends here.
  if (l.wurzel.empty()) return std::unexpected(std::string("lvm2: the volume has no segments"));
  // With an extent size of 0 each segment would shrink to an empty range.
  if (l.extent == 0) return std::unexpected(std::string("lvm2: bad vg_extent_size"));
  return l;
}

std::expected<LvmLage, std::string> lvm_lage_lesen(const std::string& vg, const std::string& lv, const std::string& pv) {
  // The column lists here and below must keep the fields that lvm_lage_aus_berichten looks up.
  auto pvs = bericht("pvs", {"-o", "pe_start,pv_pe_count", pv});
  if (!pvs) return std::unexpected(pvs.error());
  // With --driverloaded n, lvm2 answers without contacting device-mapper.
  auto vgs = bericht("vgs", {"--driverloaded", "n", "-o", "vg_extent_size,vg_free_count,pv_count", vg});
  if (!vgs) return std::unexpected(vgs.error());
  auto lvs = bericht("lvs", {"--driverloaded", "n", "--segments", "-o", "lv_name,segtype,seg_start_pe,seg_size_pe,seg_pe_ranges", vg});
  if (!lvs) return std::unexpected(lvs.error());
  return lvm_lage_aus_berichten(*pvs, *vgs, *lvs, lv);
}

// Ranges are half-open and clipped to laenge. With pe_start 1048576, 100 extents of 4194304 bytes
// and a length of 421527552, they are 0 to 1048576 and 420478976 to 421527552.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ausserhalb(const LvmLage& l, std::uint64_t laenge) {
  const std::uint64_t ende = std::min(laenge, l.pe_start + l.pe_anzahl * l.extent);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  if (l.pe_start > 0) out.emplace_back(0, std::min(l.pe_start, laenge));
  if (ende < laenge) out.emplace_back(ende, laenge);
  return out;
}

std::expected<Belegungskarte, std::string> lvm_karte(const LvmLage& l, std::uint64_t laenge, const Belegungskarte& v) {
  const std::uint64_t c = v.c;
  // Extents must start on a cluster boundary and hold whole clusters; otherwise a volume cluster
  // would straddle two partition clusters and the copying of bits below would not hold.
  if (c == 0 || l.extent % c != 0 || l.pe_start % c != 0) return std::unexpected(std::string("Unerwartete NTFS-Angaben."));
  Belegungskarte k;
  k.c = c;
  k.k = laenge / c;
  k.typ = v.typ;
  // Rounds up to whole bytes, so 9 clusters take 2 bytes.
  k.bitmap.assign((k.k + 7) / 8, 0);
  // The lowest bit comes first: cluster 10 is bit 2 of byte 1. Clusters past the map's end are
  // ignored.
  auto setzen = [&](std::uint64_t i) {
    if (i < k.k) k.bitmap[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  };
  for (auto [von, bis] : ausserhalb(l, laenge))
    for (std::uint64_t i = von / c; i * c < bis && i < k.k; ++i) setzen(i);
  const std::uint64_t je_extent = l.extent / c;
  for (const auto& s : l.wurzel)
    for (std::uint64_t j = 0; j < s.anzahl * je_extent; ++j) {
      // With 4096-byte clusters, 4 MiB extents, pe_start 1048576 and a segment with le 0 and pe
      // 10, volume cluster 5 lands on partition cluster 256 + 10240 + 5 = 10501.
      const std::uint64_t im_volumen = s.le * je_extent + j;
      // The volume's map may end before its last extent does; clusters beyond it stay clear.
      if (im_volumen < v.k && ((v.bitmap[im_volumen / 8] >> (im_volumen % 8)) & 1))
        setzen((l.pe_start + s.pe * l.extent) / c + j);
    }
  return k;
}

// Serves a read from the one segment or stored range that holds offset and stops at its end, so
// the result can be shorter than ziel and the caller has to continue from there. volumen_ is held
// by reference and must outlive this object.
std::expected<std::size_t, std::string> LvmQuelle::lesen(std::uint64_t offset, std::span<char> ziel) {
  for (const auto& s : lage_.wurzel) {
    const std::uint64_t von = lage_.pe_start + s.pe * lage_.extent, bis = von + s.anzahl * lage_.extent;
    if (offset < von || offset >= bis) continue;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ziel.size(), bis - offset));
    // Partition offset becomes volume offset: the segment's start in the volume plus the distance
    // into the segment.
    return volumen_.lesen(s.le * lage_.extent + (offset - von), ziel.first(n));
  }
  for (const auto& [von, daten] : vorher_) {
    if (offset < von || offset >= von + daten.size()) continue;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ziel.size(), von + daten.size() - offset));
    std::memcpy(ziel.data(), daten.data() + (offset - von), n);
    return n;
  }
  // Other volumes and free extents are never in the stream.
  return std::unexpected(std::string("Ende des Datenträgers"));
}

}  // namespace kv::systemsicherung_win
