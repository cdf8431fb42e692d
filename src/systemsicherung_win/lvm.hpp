#pragma once
// The root volume's place on its partition, from lvm2's reports, and the
// view that reads the partition with the volume's extents taken from its
// snapshot and every byte outside the extents as it was read before.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "abbild/quelle.hpp"
#include "systemsicherung_win/belegung.hpp"

namespace kv::systemsicherung_win {

struct LvmSegment {
  std::uint64_t le = 0;     // first extent in the volume
  std::uint64_t pe = 0;     // first extent on the partition
  std::uint64_t anzahl = 0; // extents
};

struct LvmLage {
  std::uint64_t pe_start = 0;     // bytes before the first extent
  std::uint64_t extent = 0;       // bytes per extent
  std::uint64_t pe_anzahl = 0;    // extents on the partition
  std::uint64_t frei = 0;         // free extents of the group
  std::vector<LvmSegment> wurzel; // the root volume's segments
};

// From `pvs`, `vgs` and `lvs` of the group on the partition's block device.
// A group on more than one device, or a root volume that is not linear,
// gives the refusal's reason.
std::expected<LvmLage, std::string> lvm_lage_lesen(const std::string& vg, const std::string& lv, const std::string& pv);

// The same from the reports' JSON texts (pvs, vgs, lvs --segments).
std::expected<LvmLage, std::string> lvm_lage_aus_berichten(const std::string& pvs, const std::string& vgs,
                                                          const std::string& lvs, const std::string& lv);

// The byte ranges of the partition outside every extent.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ausserhalb(const LvmLage& l, std::uint64_t laenge);

// The partition's map: ranges outside the extents marked whole, the root
// volume's used clusters in their extents' places, everything else clear.
std::expected<Belegungskarte, std::string> lvm_karte(const LvmLage& l, std::uint64_t laenge, const Belegungskarte& volumen);

// Reads the partition: the root volume's extents from `volumen` (the
// snapshot), the ranges outside the extents from what was read before.
class LvmQuelle final : public abbild::Quelle {
 public:
  LvmQuelle(LvmLage lage, abbild::Quelle& volumen, std::vector<std::pair<std::uint64_t, std::string>> vorher)
      : lage_(std::move(lage)), volumen_(volumen), vorher_(std::move(vorher)) {}
  std::expected<std::size_t, std::string> lesen(std::uint64_t offset, std::span<char> ziel) override;

 private:
  LvmLage lage_;
  abbild::Quelle& volumen_;
  std::vector<std::pair<std::uint64_t, std::string>> vorher_;
};

}  // namespace kv::systemsicherung_win
