/*
 * Reads the time of day from the settings and finds the next scheduled run. naechster_lauf walks
 * the local calendar day by day, lets tag_passt pick the dates and converts each candidate to UTC,
 * where it is compared with the reference.
 */
#include "systemsicherung/zeitplan.hpp"

#include "kalender/zeitzone.hpp"
#include "util/dezimal.hpp"
#include "util/leerraum.hpp"

namespace kv::systemsicherung {

std::optional<std::pair<std::uint32_t, std::uint32_t>> uhrzeit_lesen(std::string_view text) {
  // Split at the first colon; in "7:05:00" the second one stays in the minutes and makes them
  // unreadable.
  const auto doppelpunkt = text.find(':');
  if (doppelpunkt == std::string_view::npos) return std::nullopt;
  const auto stunden = dezimal::lesen(leerraum::unicode_trimmen(text.substr(0, doppelpunkt)), 0xFFFFFFFFu);
  const auto minuten = dezimal::lesen(leerraum::unicode_trimmen(text.substr(doppelpunkt + 1)), 0xFFFFFFFFu);
  if (!stunden || !minuten || *stunden > 23 || *minuten > 59) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*stunden), static_cast<std::uint32_t>(*minuten)};
}

namespace {

bool tag_passt(const Konfig& k, std::chrono::local_days tag) {
  if (k.haeufigkeit == "taeglich") return true;
  if (k.haeufigkeit == "woechentlich") return std::chrono::weekday(tag).iso_encoding() == k.wochentag;
  // Any other frequency counts as monthly. Months without the day are passed over, and day 32
  // never matches.
  return static_cast<unsigned>(std::chrono::year_month_day(tag).day()) == k.monatstag;
}

}  // namespace

std::optional<std::chrono::sys_seconds> naechster_lauf(const Konfig& k, std::chrono::sys_seconds referenz,
                                                        _icaltimezone* zone) {
  using namespace std::chrono;
  const auto zeit = uhrzeit_lesen(k.uhrzeit);
  if (!zeit) return std::nullopt;
  // Starts on the reference's own date, because the time may still lie ahead today.
  const auto erster = floor<days>(kalender::utc_nach_lokal(referenz, zone));
  for (int i = 0; i < 400; ++i) {
    const local_days tag = erster + days(i);
    if (!tag_passt(k, tag)) continue;
    kalender::LokalArt art{};
    const auto moment = kalender::lokal_nach_utc(tag + hours(zeit->first) + minutes(zeit->second), zone, &art);
    if (art == kalender::LokalArt::fehlt) continue;
    // Strictly later, so a run at exactly the reference is not returned again.
    if (moment > referenz) return moment;
  }
  return std::nullopt;
}

std::optional<std::chrono::sys_seconds> naechster_lauf(const Konfig& k, std::chrono::sys_seconds referenz) {
  return naechster_lauf(k, referenz, kalender::lokale_zone());
}

}  // namespace kv::systemsicherung
