#pragma once
// Which partition is saved how, the disk's leading area and the bytes the
// stream will carry.
#include <cstdint>
#include <span>
#include <vector>

#include "abbild/abbild.hpp"
#include "systemsicherung_win/lage.hpp"

namespace kv::systemsicherung_win {

inline constexpr std::uint64_t ROH_GRENZE = 2147483648ull;  // 2 GiB, inclusive

struct Plan {
  std::vector<abbild::AbbildTeil> teile;
  std::uint64_t a = 0;       // leading area
  std::uint64_t gesamt = 0;  // planned byte total
};

// True for the partition types of swap (GPT and MBR), which are never saved.
bool ist_swap_typ(const Teil& t);

// The plan without the total: the system partition "ntfs" (its used
// blocks), swap partitions "nein", others "roh" up to 2 GiB, else "nein".
Plan plan_bauen(const Lage& lage);

// C times the set bits among 0 .. K-1 inside the map, plus laenge - K*C
// (0 when negative).
std::uint64_t belegte_bytes_zaehlen(std::span<const std::uint8_t> karte, std::uint64_t k, std::uint64_t c,
                                    std::uint64_t laenge);

// The plan's total: A, the used bytes of the system partition, the raw ones.
std::uint64_t plan_gesamt(const Plan& plan, std::uint64_t belegte_bytes);

}  // namespace kv::systemsicherung_win
