// Reading a 10 MB calendar (20,000 events with alarms and attendees) with our
// reader against libical's parser on the same text. Run by hand:
// build/release/bench/korvane_bench --benchmark_filter=Ical
#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kalender/ical_lesen.hpp"

namespace {

const std::string& kalender_text() {
  static const std::string text = [] {
    std::string s = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//DE\r\n";
    for (int i = 0; i < 20000; ++i) {
      const std::string n = std::to_string(i);
      s += "BEGIN:VEVENT\r\nUID:ereignis-" + n + "@bench.example\r\nDTSTAMP:20260101T000000Z\r\n"
           "DTSTART;TZID=Europe/Zurich:20260305T090000\r\nDTEND;TZID=Europe/Zurich:20260305T100000\r\n"
           "SUMMARY:Besprechung Nummer " + n + " mit einem etwas längeren Titel\r\n"
           "LOCATION:Raum " + n + "\\, Haus B\r\nDESCRIPTION:Eine Beschreibung mit Zeilen\\nund Kommas\\, die etwas "
           "Text enthält\\, damit die Datei\r\n  die Grösse eines echten Kalenders erreicht.\r\n"
           "ORGANIZER;CN=Chefin:mailto:chefin@example.org\r\n"
           "ATTENDEE;CN=\"Bob Beispiel\";PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:bob@example.org\r\n"
           "ATTENDEE;CN=\"Carla\";PARTSTAT=NEEDS-ACTION;ROLE=OPT-PARTICIPANT;RSVP=TRUE:mailto:carla@example.org\r\n"
           "ATTENDEE;CN=\"Dora\";PARTSTAT=TENTATIVE:mailto:dora@example.org\r\n"
           "SEQUENCE:2\r\nLAST-MODIFIED:20260101T000000Z\r\nURL:https://example.org/e/" + n + "\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Erinnerung\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
           "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    }
    return s + "END:VCALENDAR\r\n";
  }();
  return text;
}

// The process's peak resident size (VmHWM) in bytes.
long spitze_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string zeile; std::getline(in, zeile);)
    if (zeile.rfind("VmHWM:", 0) == 0) return std::stol(zeile.substr(6)) * 1024;
  return -1;
}

// How far one parse raises the peak resident size, as a multiple of the
// text: measured in a child process, its peak first reset to its present size.
template <class Lesen>
double spitze_verhaeltnis(const std::string& text, Lesen lesen) {
  int rohr[2];
  if (::pipe(rohr) != 0) return -1;
  const pid_t kind = ::fork();
  if (kind == 0) {
    ::close(rohr[0]);
    ::malloc_trim(0);  // free memory of earlier runs goes back first
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak so far becomes the present size
    const long vorher = spitze_bytes();
    lesen();
    const long zuwachs = spitze_bytes() - vorher;
    (void)!::write(rohr[1], &zuwachs, sizeof zuwachs);
    ::_exit(0);
  }
  ::close(rohr[1]);
  long zuwachs = -1;
  if (::read(rohr[0], &zuwachs, sizeof zuwachs) != sizeof zuwachs) zuwachs = -1;
  ::close(rohr[0]);
  ::waitpid(kind, nullptr, 0);
  return static_cast<double>(zuwachs) / static_cast<double>(text.size());
}

void IcalLesenEigen(benchmark::State& state) {
  const auto& text = kalender_text();
  for (auto _ : state) {
    auto termine = kv::kalender::ical_lesen(text);
    benchmark::DoNotOptimize(termine.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["spitze_x_text"] = spitze_verhaeltnis(text, [&] {
    auto termine = kv::kalender::ical_lesen(text);
    benchmark::DoNotOptimize(termine.data());
  });
}
BENCHMARK(IcalLesenEigen)->Unit(benchmark::kMillisecond);

void IcalLesenLibical(benchmark::State& state) {
  const auto& text = kalender_text();
  for (auto _ : state) {
    icalcomponent* c = icalparser_parse_string(text.c_str());
    benchmark::DoNotOptimize(c);
    icalcomponent_free(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["spitze_x_text"] = spitze_verhaeltnis(text, [&] {
    icalcomponent* c = icalparser_parse_string(text.c_str());
    benchmark::DoNotOptimize(c);
    icalcomponent_free(c);
  });
}
BENCHMARK(IcalLesenLibical)->Unit(benchmark::kMillisecond);

}  // namespace
