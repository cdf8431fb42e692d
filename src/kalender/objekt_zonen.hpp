#pragma once
// The time zones of one calendar object and the reading of its time values
// in the computer's local time.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kalender/datensaetze.hpp"
#include "kalender/ical_lesen.hpp"

struct _icaltimezone;

namespace kv::kalender {

// The time zones of one calendar object: a TZID of the tz database, else the
// object's own VTIMEZONE block, built into a zone on first use (and shared
// with later objects that send the same block).
class ObjektZonen {
 public:
  ObjektZonen(const std::map<std::string, std::string>& vtimezones, _icaltimezone* lokal);
  ~ObjektZonen();
  ObjektZonen(const ObjektZonen&) = delete;
  ObjektZonen& operator=(const ObjektZonen&) = delete;

  // The zone a value's clock runs in: UTC for "Z", its TZID's zone; none
  // for a date, a floating time or a zone known nowhere.
  _icaltimezone* zone(const IcalZeit& z);
  // A clock time of that zone in the computer's local time (none: taken as
  // it is); a time the clocks skipped reads with the offset before the gap.
  LokaleZeit lokal(LokaleZeit uhr, _icaltimezone* zone) const;
  // A DTSTART-like value as local wall-clock time (all-day: the date at 00:00).
  LokaleZeit lokal(const IcalZeit& z);

 private:
  const std::map<std::string, std::string>& vtimezones_;
  _icaltimezone* lokal_;
  std::map<std::string, _icaltimezone*, std::less<>> gebaut_;  // by TZID, none: known nowhere
  std::vector<std::shared_ptr<_icaltimezone>> gehalten_;       // the zones built from blocks
};

// A DTSTART-like value as local wall-clock time (all-day: the date at 00:00).
LokaleZeit ical_zeit_lokal(const IcalZeit& z, const std::map<std::string, std::string>& zeitzonen,
                           _icaltimezone* lokal);

}  // namespace kv::kalender
