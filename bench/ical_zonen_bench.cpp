// Event times in a zone known only by the object's VTIMEZONE block against
// the same times with an IANA name: single events read whole (the block makes
// the object longer to read), their conversion alone, and a daily series
// begun in 2015 expanded into a five-month window.
// Run by hand, the ratio of each pair is the figure:
// build/release/bench/korvane_bench --benchmark_filter=IcalZone
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kalender/holen.hpp"
#include "kalender/zeitzone.hpp"

namespace {

using namespace std::chrono;

// Central European time as a block (what a server sends for a zone it names its own way).
constexpr std::string_view BLOCK =
    "BEGIN:VTIMEZONE\r\nTZID:{ZONE}\r\nBEGIN:DAYLIGHT\r\nDTSTART:19810329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// One calendar object: its VTIMEZONE block when the zone is not an IANA name, and one event.
std::string objekt(bool eigene_zone, std::string_view ereignis) {
  const std::string zone = eigene_zone ? "W. Europe Standard Time" : "Europe/Berlin";
  std::string s = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//DE\r\n";
  if (eigene_zone) {
    std::string block(BLOCK);
    block.replace(block.find("{ZONE}"), 6, zone);
    s += block;
  }
  std::string e(ereignis);
  for (auto p = e.find("{ZONE}"); p != std::string::npos; p = e.find("{ZONE}")) e.replace(p, 6, zone);
  return s + e + "END:VCALENDAR\r\n";
}

kv::kalender::TerminKontext kontext() {
  ::setenv("TZ", "Europe/Zurich", 1);
  return {"k", "/cal/", "anna@example.org", "Europe/Zurich", kv::kalender::LokaleZeit(local_days(2026y / January / 1)),
          kv::kalender::LokaleZeit(local_days(2026y / June / 1)), kv::kalender::lokale_zone()};
}

// 200 objects of one event each, start and end with the zone.
void einzeln(benchmark::State& state, bool eigene_zone) {
  const auto k = kontext();
  std::vector<kv::kalender::CaldavEintrag> eintraege;
  for (int i = 0; i < 200; ++i)
    eintraege.push_back({"/cal/" + std::to_string(i) + ".ics",
                         objekt(eigene_zone, "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
                                                 "\r\nDTSTART;TZID={ZONE}:20260305T090000\r\n"
                                                 "DTEND;TZID={ZONE}:20260305T100000\r\nSUMMARY:Termin\r\nEND:VEVENT\r\n"),
                         std::nullopt});
  for (auto _ : state)
    for (const auto& e : eintraege) {
      auto termine = kv::kalender::caldav_termine_lesen(k, e);
      benchmark::DoNotOptimize(termine.data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * eintraege.size()));
}

// The conversion alone: each object's start and end through its own zones
// (as the event rule does), the objects read beforehand.
void umrechnung(benchmark::State& state, bool eigene_zone) {
  const auto k = kontext();
  std::vector<kv::kalender::IcalObjekt> objekte;
  for (int i = 0; i < 200; ++i)
    objekte.push_back(kv::kalender::ical_objekt_lesen(
        objekt(eigene_zone, "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
                                "\r\nDTSTART;TZID={ZONE}:20260305T090000\r\nDTEND;TZID={ZONE}:20260305T100000\r\nEND:VEVENT\r\n")));
  for (auto _ : state)
    for (const auto& o : objekte) {
      kv::kalender::ObjektZonen zonen(o.zeitzonen, k.lokal);
      benchmark::DoNotOptimize(zonen.lokal(*o.termine[0].beginn));
      benchmark::DoNotOptimize(zonen.lokal(*o.termine[0].ende));
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objekte.size()));
}

// A daily series begun in 2015: about 4,000 occurrences walked, 150 in the window.
void serie(benchmark::State& state, bool eigene_zone) {
  const auto k = kontext();
  const kv::kalender::CaldavEintrag e{"/cal/s.ics",
                                      objekt(eigene_zone, "BEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID={ZONE}:20150105T090000\r\n"
                                                          "DTEND;TZID={ZONE}:20150105T093000\r\nRRULE:FREQ=DAILY\r\n"
                                                          "SUMMARY:Täglich\r\nEND:VEVENT\r\n"),
                                      std::nullopt};
  std::size_t n = 0;
  for (auto _ : state) {
    auto termine = kv::kalender::caldav_termine_lesen(k, e);
    n = termine.size();
    benchmark::DoNotOptimize(termine.data());
  }
  state.counters["vorkommen"] = static_cast<double>(n);
}

void IcalZoneEinzelnIana(benchmark::State& state) { einzeln(state, false); }
void IcalZoneEinzelnBlock(benchmark::State& state) { einzeln(state, true); }
void IcalZoneUmrechnungIana(benchmark::State& state) { umrechnung(state, false); }
void IcalZoneUmrechnungBlock(benchmark::State& state) { umrechnung(state, true); }
void IcalZoneSerieIana(benchmark::State& state) { serie(state, false); }
void IcalZoneSerieBlock(benchmark::State& state) { serie(state, true); }

}  // namespace

BENCHMARK(IcalZoneEinzelnIana)->Unit(benchmark::kMillisecond);
BENCHMARK(IcalZoneEinzelnBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(IcalZoneUmrechnungIana)->Unit(benchmark::kMillisecond);
BENCHMARK(IcalZoneUmrechnungBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(IcalZoneSerieIana)->Unit(benchmark::kMillisecond);
BENCHMARK(IcalZoneSerieBlock)->Unit(benchmark::kMillisecond);
