#pragma once
// The computer's time zone and the conversions between local wall-clock time
// and instants. Every local-time conversion of the calendar goes through the
// zone that zeitzone_ermitteln names.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kalender/datensaetze.hpp"

struct _icaltimezone;

namespace kv::kalender {

// TZ when it names a zone of the tz database (a leading ":" ignored), else
// /etc/timezone, else the zone the /etc/localtime link points into, else "UTC".
std::string zeitzone_ermitteln();

// The zone of that name from the system's tz database; none for an unknown name.
_icaltimezone* zone_suchen(std::string_view name);
// The zone zeitzone_ermitteln names (UTC when the tz database lacks it).
_icaltimezone* lokale_zone();

enum class LokalArt { eindeutig, doppelt, fehlt };

// What a local time that the clocks skipped stands for: the clock value taken
// as UTC (the bounds of a query), or read with the offset in force before the
// gap, as iCalendar reads an event's time (09 March 2025 02:30 in New York is
// 07:30 UTC).
enum class Luecke { als_utc, versatz_davor };

// The instant of a local time: unique → that instant; repeated at a clock
// change → the earlier one; skipped → as `luecke` says.
std::chrono::sys_seconds lokal_nach_utc(LokaleZeit t, _icaltimezone* zone, LokalArt* art = nullptr,
                                        Luecke luecke = Luecke::als_utc);
LokaleZeit utc_nach_lokal(std::chrono::sys_seconds t, _icaltimezone* zone);

// "%Y%m%dT%H%M%SZ" of the local time's instant (computer's zone).
std::string caldav_utc_text(LokaleZeit t);
std::string utc_text_kompakt(std::chrono::sys_seconds t);

}  // namespace kv::kalender
