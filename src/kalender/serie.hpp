#pragma once
// The occurrences of a series master that the server left unexpanded.
#include <optional>
#include <set>

#include "kalender/ical_lesen.hpp"
#include "kalender/objekt_zonen.hpp"

struct _icaltimezone;

namespace kv::kalender {

// The start times, in the computer's local time, of a series' occurrences
// from its RRULEs (each adds its own) that begin before `bis`; none when no
// rule reads. An UNTIL in UTC is compared in the series' own zone.
std::optional<std::set<LokaleZeit>> serie_starts(const IcalTermin& master, const IcalZeit& beginn, ObjektZonen& zonen,
                                                 _icaltimezone* lokal, LokaleZeit bis);

}  // namespace kv::kalender
