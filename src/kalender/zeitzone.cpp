#include "kalender/zeitzone.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <date/tz.h>

#include "util/leerraum.hpp"

namespace kv::kalender {

namespace {

date::local_seconds nach_date(LokaleZeit t) { return date::local_seconds(t.time_since_epoch()); }
LokaleZeit von_date(date::local_seconds t) { return LokaleZeit(t.time_since_epoch()); }

bool zone_bekannt(std::string_view name) { return !name.empty() && zone_suchen(name) != nullptr; }

std::string aus_localtime_link() {
  std::error_code ec;
  const auto ziel = std::filesystem::read_symlink("/etc/localtime", ec);
  if (ec) return {};
  const std::string s = ziel.string();
  const auto pos = s.find("zoneinfo/");
  return pos == std::string::npos ? std::string() : s.substr(pos + 9);
}

}  // namespace

const date::time_zone* zone_suchen(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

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

const date::time_zone* lokale_zone() {
  if (const auto* z = zone_suchen(zeitzone_ermitteln())) return z;
  return zone_suchen("UTC");
}

std::chrono::sys_seconds lokal_nach_utc(LokaleZeit t, const date::time_zone* zone, LokalArt* art) {
  if (!zone) return std::chrono::sys_seconds(t.time_since_epoch());
  const auto info = zone->get_info(nach_date(t));
  const LokalArt a = info.result == date::local_info::unique      ? LokalArt::eindeutig
                     : info.result == date::local_info::ambiguous ? LokalArt::doppelt
                                                                  : LokalArt::fehlt;
  if (art) *art = a;
  if (a == LokalArt::fehlt) return std::chrono::sys_seconds(t.time_since_epoch());
  // Unique: the one offset; repeated: the first (earlier) offset.
  return std::chrono::sys_seconds(t.time_since_epoch() - info.first.offset);
}

LokaleZeit utc_nach_lokal(std::chrono::sys_seconds t, const date::time_zone* zone) {
  if (!zone) return LokaleZeit(t.time_since_epoch());
  return von_date(zone->to_local(date::sys_seconds(t.time_since_epoch())));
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
