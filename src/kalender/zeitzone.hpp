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

// The instant of a local time: unique → that instant; repeated at a clock
// change → the earlier one; skipped → the clock value taken as UTC.
std::chrono::sys_seconds lokal_nach_utc(LokaleZeit t, _icaltimezone* zone, LokalArt* art = nullptr);
LokaleZeit utc_nach_lokal(std::chrono::sys_seconds t, _icaltimezone* zone);

// "%Y%m%dT%H%M%SZ" of the local time's instant (computer's zone).
std::string caldav_utc_text(LokaleZeit t);
std::string utc_text_kompakt(std::chrono::sys_seconds t);

}  // namespace kv::kalender
