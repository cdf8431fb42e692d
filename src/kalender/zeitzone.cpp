/*
 * Finds the computer's time zone and converts between UTC instants and local clock times with
 * libical. Names are resolved in zone_suchen, whose pointers belong to the library and must not be
 * freed. The way from local time to UTC tries likely offsets and checks each by converting back
 * with utc_nach_lokal.
 */
#include "kalender/zeitzone.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <libical/ical.h>

#include "util/leerraum.hpp"

namespace kv::kalender {

namespace {

bool zone_bekannt(std::string_view name) { return !name.empty() && zone_suchen(name) != nullptr; }

// A link to "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; 9 is the length of
// "zoneinfo/". If the file is no link, the result is empty.
std::string aus_localtime_link() {
  std::error_code ec;
  const auto ziel = std::filesystem::read_symlink("/etc/localtime", ec);
  if (ec) return {};
  const std::string s = ziel.string();
  const auto pos = s.find("zoneinfo/");
  return pos == std::string::npos ? std::string() : s.substr(pos + 9);
}

}  // namespace

icaltimezone* zone_suchen(std::string_view name) {
  if (name.empty()) return nullptr;
  if (name == "UTC" || name == "Etc/UTC") return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(std::string(name).c_str());
}

// Asks TZ, then /etc/timezone, then the link; a name libical does not know falls through to the
// next source.
std::string zeitzone_ermitteln() {
  if (const char* tz = std::getenv("TZ")) {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (zone_bekannt(name)) return std::string(name);
  }
  {
    std::ifstream datei("/etc/timezone");
    std::string zeile;
    if (datei && std::getline(datei, zeile)) {
      const std::string name(leerraum::ascii_trimmen(zeile));
      if (zone_bekannt(name)) return name;
    }
  }
  if (std::string name = aus_localtime_link(); zone_bekannt(name)) return name;
  return "UTC";
}

icaltimezone* lokale_zone() {
  if (auto* z = zone_suchen(zeitzone_ermitteln())) return z;
  return icaltimezone_get_utc_timezone();
}

// Without a zone the UTC digits are taken as the clock time.
LokaleZeit utc_nach_lokal(std::chrono::sys_seconds t, icaltimezone* zone) {
  if (!zone) return LokaleZeit(t.time_since_epoch());
  icaltimetype tt = icaltime_from_timet_with_zone(static_cast<time_t>(t.time_since_epoch().count()), 0,
                                                  icaltimezone_get_utc_timezone());
  icaltimezone_convert_time(&tt, icaltimezone_get_utc_timezone(), zone);
  using namespace std::chrono;
  return LokaleZeit(local_days(year(tt.year) / month(static_cast<unsigned>(tt.month)) / day(static_cast<unsigned>(tt.day)))) +
         hours(tt.hour) + minutes(tt.minute) + seconds(tt.second);
}

std::chrono::sys_seconds lokal_nach_utc(LokaleZeit t, icaltimezone* zone, LokalArt* art, Luecke luecke) {
  using namespace std::chrono;
  const sys_seconds roh(t.time_since_epoch());
  // The offsets in force a little before and after; each gives a candidate
  // instant that is right when it maps back to the same local time.
  auto versatz = [&](sys_seconds u) { return utc_nach_lokal(u, zone).time_since_epoch() - u.time_since_epoch(); };
  std::vector<sys_seconds> treffer;
  const auto davor = versatz(roh - hours(26));
  for (auto v : {davor, versatz(roh + hours(26))}) {
    const sys_seconds kandidat = roh - v;
    // On most days both offsets are equal and give the same instant; kept twice, it would count as
    // a doubled time.
    if (utc_nach_lokal(kandidat, zone) == t &&
        std::find(treffer.begin(), treffer.end(), kandidat) == treffer.end())
      treffer.push_back(kandidat);
  }
  // Helps when neither outer offset fits, as with two changes close together.
  if (treffer.empty()) {
    if (const sys_seconds k = roh - versatz(roh); utc_nach_lokal(k, zone) == t) treffer.push_back(k);
  }
  const LokalArt a = treffer.empty() ? LokalArt::fehlt : treffer.size() == 1 ? LokalArt::eindeutig : LokalArt::doppelt;
  if (art) *art = a;
  // Berlin, 02:30 on the spring change: versatz_davor uses +1 and gives 01:30Z, which reads 03:30.
  if (treffer.empty()) return luecke == Luecke::versatz_davor ? roh - davor : roh;
  // A doubled time means its first pass: 02:30 on Berlin's autumn change fits 00:30Z and 01:30Z,
  // and 00:30Z is returned.
  return *std::min_element(treffer.begin(), treffer.end());
}

std::string utc_text_kompakt(std::chrono::sys_seconds t) {
  const auto tag = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{tag};
  const std::chrono::hh_mm_ss hms{t - tag};
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return b;
}

std::string caldav_utc_text(LokaleZeit t) { return utc_text_kompakt(lokal_nach_utc(t, lokale_zone())); }

}  // namespace kv::kalender
