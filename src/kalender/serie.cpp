#include "kalender/serie.hpp"

#include <libical/ical.h>

#include "kalender/zeitzone.hpp"

namespace kv::kalender {

namespace {

using namespace std::chrono;

constexpr int SERIE_GRENZE = 100000;  // occurrences looked at per series

icaltimetype ical_zeit_von(LokaleZeit wert, bool datum) {
  const auto tag = floor<days>(wert);
  const year_month_day ymd{tag};
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.is_date = datum ? 1 : 0;
  if (!datum) {
    const hh_mm_ss hms{wert - tag};
    t.hour = static_cast<int>(hms.hours().count());
    t.minute = static_cast<int>(hms.minutes().count());
    t.second = static_cast<int>(hms.seconds().count());
  }
  return t;
}

LokaleZeit lokal_von(const icaltimetype& t) {
  return LokaleZeit(local_days(year(t.year) / month(static_cast<unsigned>(t.month)) / day(static_cast<unsigned>(t.day)))) +
         hours(t.is_date ? 0 : t.hour) + minutes(t.is_date ? 0 : t.minute) + seconds(t.is_date ? 0 : t.second);
}

// A rule's UNTIL in UTC as a clock time of the series' own start: the
// iterator compares it with occurrences in that clock (a weekly 09:00 in
// Berlin that ends at 08:00Z keeps its occurrence at 08:00Z).
void bis_in_startuhr(icalrecurrencetype& regel, const IcalZeit& beginn, ObjektZonen& zonen, _icaltimezone* lokal) {
  if (icaltime_is_null_time(regel.until) || !icaltime_is_utc(regel.until) || regel.until.is_date) return;
  const sys_seconds bis_utc(lokal_von(regel.until).time_since_epoch());
  _icaltimezone* zone = zonen.zone(beginn);
  if (beginn.ganztag() || !zone) zone = lokal;  // a date or a floating start runs on the computer's clock
  const LokaleZeit uhr = utc_nach_lokal(bis_utc, zone);
  regel.until = ical_zeit_von(beginn.ganztag() ? LokaleZeit(floor<days>(uhr)) : uhr, beginn.ganztag());
}

}  // namespace

std::optional<std::set<LokaleZeit>> serie_starts(const IcalTermin& master, const IcalZeit& beginn, ObjektZonen& zonen,
                                                 _icaltimezone* lokal, LokaleZeit bis) {
  icalerror_set_errors_are_fatal(0);
  _icaltimezone* zone = zonen.zone(beginn);
  const LokaleZeit start = beginn.ganztag() ? LokaleZeit(*beginn.datum) : beginn.wert;
  std::optional<std::set<LokaleZeit>> out;
  for (const auto& text : master.regeln) {
    icalrecurrencetype regel = icalrecurrencetype_from_string(text.c_str());
    icalerror_clear_errno();
    if (regel.freq == ICAL_NO_RECURRENCE) continue;
    bis_in_startuhr(regel, beginn, zonen, lokal);
    icalrecur_iterator* it = icalrecur_iterator_new(regel, ical_zeit_von(start, beginn.ganztag()));
    if (!it) continue;
    if (!out) out.emplace();
    for (int i = 0; i < SERIE_GRENZE; ++i) {
      const icaltimetype n = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(n)) break;
      const LokaleZeit w = zonen.lokal(lokal_von(n), zone);
      if (w >= bis) break;
      out->insert(w);
    }
    icalrecur_iterator_free(it);
  }
  return out;
}

}  // namespace kv::kalender
