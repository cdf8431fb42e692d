/*
 * Turns a disk layout into a saving plan and works out how many bytes the stream will carry.
 * plan_bauen judges each partition and sets the leading area but leaves gesamt at 0;
 * belegte_bytes_zaehlen turns a used-block map into bytes, which plan_gesamt then adds to the
 * leading area and the raw partitions.
 */
#include "systemsicherung_win/plan.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace kv::systemsicherung_win {

bool ist_swap_typ(const Teil& t) { return t.gpt == "{0657FD6D-A4AB-43C4-84E5-0933C84B4F4F}" || t.mbr == "130"; }

Plan plan_bauen(const Lage& lage) {
  Plan p;
  std::optional<std::uint64_t> kleinster;
  for (const auto& t : lage.teile) {
    abbild::AbbildTeil a;
    a.nr = t.nr;
    a.start = t.start;
    a.laenge = t.laenge;
    a.typ = t.gpt.empty() ? t.mbr : t.gpt;
    if (!t.guid.empty()) a.guid = t.guid;
    a.aktiv = t.aktiv;
    if (!t.laufwerk.empty()) a.laufwerk = t.laufwerk;
    if (t.nr == lage.system_nr)
      a.gesichert = "ntfs";
    else if (ist_swap_typ(t))
      a.gesichert = "nein";
    else
      a.gesichert = t.laenge <= ROH_GRENZE ? "roh" : "nein";
    kleinster = std::min(kleinster.value_or(t.start), t.start);
    p.teile.push_back(std::move(a));
  }
  // The lowest start wins, capped at 16 MiB: starts at 40 and 20 MiB give 16 MiB, while a disk
  // without partitions gets 1 MiB.
  p.a = kleinster ? std::min<std::uint64_t>(*kleinster, 16 << 20) : (1 << 20);
  return p;
}

std::uint64_t belegte_bytes_zaehlen(std::span<const std::uint8_t> karte, std::uint64_t k, std::uint64_t c,
                                    std::uint64_t laenge) {
  std::uint64_t bits = 0;
  const std::uint64_t grenze = std::min<std::uint64_t>(k, karte.size() * 8);
  for (std::uint64_t i = 0; i < grenze / 8; ++i) bits += static_cast<std::uint64_t>(std::popcount(karte[i]));
  // With K = 11 the loop above takes byte 0 and this one bits 8 to 10.
  for (std::uint64_t i = grenze / 8 * 8; i < grenze; ++i) bits += (karte[i / 8] >> (i % 8)) & 1;
  const std::uint64_t v = k * c;
  return bits * c + (laenge > v ? laenge - v : 0);
}

std::uint64_t plan_gesamt(const Plan& plan, std::uint64_t belegte_bytes) {
  std::uint64_t g = plan.a + belegte_bytes;
  for (const auto& t : plan.teile)
    if (t.gesichert == "roh") g += t.laenge;
  return g;
}

}  // namespace kv::systemsicherung_win
