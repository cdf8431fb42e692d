#include "kalender/objekt_zonen.hpp"

#include <libical/ical.h>

#include <mutex>

#include "kalender/zeitzone.hpp"

namespace kv::kalender {

namespace {

// A VTIMEZONE block as a libical zone; none when it does not read.
std::shared_ptr<icaltimezone> vtimezone_bauen(const std::string& vtz) {
  const std::string kal = "BEGIN:VCALENDAR\r\n" + vtz + "END:VCALENDAR\r\n";
  icalcomponent* c = icalparser_parse_string(kal.c_str());
  if (!c) return nullptr;
  icalcomponent* komp = icalcomponent_get_first_component(c, ICAL_VTIMEZONE_COMPONENT);
  if (!komp && icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) komp = c;
  std::shared_ptr<icaltimezone> tz;
  if (komp) {
    tz.reset(icaltimezone_new(), [](icaltimezone* z) { icaltimezone_free(z, 1); });
    if (!icaltimezone_set_component(tz.get(), icalcomponent_new_clone(komp))) tz.reset();
  }
  icalcomponent_free(c);
  return tz;
}

// The zones of VTIMEZONE blocks, shared by every object that sends the same
// block (a server repeats its block in each object; building one expands its
// rules from their first year, which costs far more than a conversion).
// libical guards a zone's expansion itself, as for its built-in zones.
constexpr std::size_t GETEILTE_ZONEN_MAX = 64;

std::shared_ptr<icaltimezone> vtimezone_geteilt(const std::string& vtz) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<icaltimezone>, std::less<>> zonen;
  std::lock_guard lock(mutex);
  if (auto it = zonen.find(vtz); it != zonen.end()) return it->second;
  auto zone = vtimezone_bauen(vtz);
  if (zonen.size() >= GETEILTE_ZONEN_MAX) zonen.erase(zonen.begin());  // objects holding it keep it alive
  zonen.emplace(vtz, zone);
  return zone;
}

// zone_suchen with its answers kept: a name the tz database lacks is looked
// for in it only once (a server's own zone names come with every object).
constexpr std::size_t GEMERKTE_NAMEN_MAX = 256;

icaltimezone* zone_suchen_gemerkt(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, icaltimezone*, std::less<>> namen;
  std::lock_guard lock(mutex);
  if (auto it = namen.find(name); it != namen.end()) return it->second;
  icaltimezone* zone = zone_suchen(name);  // the database's zones live as long as the process
  if (namen.size() >= GEMERKTE_NAMEN_MAX) namen.erase(namen.begin());
  namen.emplace(name, zone);
  return zone;
}

}  // namespace

ObjektZonen::ObjektZonen(const std::map<std::string, std::string>& vtimezones, _icaltimezone* lokal)
    : vtimezones_(vtimezones), lokal_(lokal) {}

ObjektZonen::~ObjektZonen() = default;

_icaltimezone* ObjektZonen::zone(const IcalZeit& z) {
  if (z.ganztag()) return nullptr;
  if (z.utc) return icaltimezone_get_utc_timezone();
  if (!z.tzid) return nullptr;
  if (auto it = gebaut_.find(*z.tzid); it != gebaut_.end()) return it->second;
  icaltimezone* zone = zone_suchen_gemerkt(*z.tzid);
  if (!zone)
    if (auto it = vtimezones_.find(*z.tzid); it != vtimezones_.end())
      if (auto gebaut = vtimezone_geteilt(it->second)) zone = gehalten_.emplace_back(std::move(gebaut)).get();
  gebaut_.emplace(*z.tzid, zone);
  return zone;
}

LokaleZeit ObjektZonen::lokal(LokaleZeit uhr, _icaltimezone* zone) const {
  if (!zone) return uhr;
  return utc_nach_lokal(lokal_nach_utc(uhr, zone, nullptr, Luecke::versatz_davor), lokal_);
}

LokaleZeit ObjektZonen::lokal(const IcalZeit& z) {
  if (z.ganztag()) return LokaleZeit(*z.datum);
  return lokal(z.wert, zone(z));
}

LokaleZeit ical_zeit_lokal(const IcalZeit& z, const std::map<std::string, std::string>& zeitzonen,
                           _icaltimezone* lokal) {
  ObjektZonen zonen(zeitzonen, lokal);
  return zonen.lokal(z);
}

}  // namespace kv::kalender
