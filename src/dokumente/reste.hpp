#pragma once
// The stamps a save writes into the temporary and backup names of a document,
// and the sweep that finds such leftovers gone stale.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dateien.hpp"

namespace kv::dokumente {

// Nanoseconds since 1970 in 128 bits, as save stamps are written.
__extension__ typedef unsigned __int128 Stempel;

inline constexpr Stempel RESTE_ALTER = 3'600'000'000'000;

// Now as a save stamp; 0 before 1970.
Stempel jetzt_nanos();
// A stamp as decimal digits.
std::string dezimal(Stempel n);
// The row of the file of this name in a listing, if any.
const api::DirEntry* zielzeile(const std::vector<api::DirEntry>& zeilen, std::string_view name);

// The stamp of a save's leftover name, when the name is one.
std::optional<Stempel> reste_stempel(std::string_view name);
// The leftovers in a listing that this program made and that are provably
// stale: older than an hour, carrying a full save stamp, and beside the
// document they belong to (so none of them is the only copy of anything).
std::vector<std::string> veraltete_reste(const std::vector<api::DirEntry>& zeilen, Stempel jetzt);

}  // namespace kv::dokumente
