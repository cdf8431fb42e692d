#pragma once
// When the scheduled cloud backup runs next: the time of day of the settings
// and the walk over the local calendar, in the computer's time zone.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "systemsicherung/einstellungen.hpp"

struct _icaltimezone;

namespace kv::systemsicherung {

// "H:M": both parts trimmed of white space, each an optional "+" and digits,
// hours at most 23 and minutes at most 59.
std::optional<std::pair<std::uint32_t, std::uint32_t>> uhrzeit_lesen(std::string_view text);

// The first scheduled instant strictly after the reference, walking 400 local
// dates from the reference's one: a time the clocks skip on a date does not
// count there, a time they repeat counts at its earlier instant. None when the
// time of day is unreadable or no date of the walk qualifies.
std::optional<std::chrono::sys_seconds> naechster_lauf(const Konfig& k, std::chrono::sys_seconds referenz,
                                                        _icaltimezone* zone);
// The same in the computer's time zone (as the calendar determines it).
std::optional<std::chrono::sys_seconds> naechster_lauf(const Konfig& k, std::chrono::sys_seconds referenz);

}  // namespace kv::systemsicherung
