// generator_vergleich [count, default 100000]
// Our password generator (length 20, all four sets) against
// `pwgen -s -cny 20 <count>`: wall time and passwords per second of each,
// and the ratio. Needs pwgen.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/prozess.hpp"
#include "tresor/generator.hpp"

int main(int argc, char** argv) {
  const long anzahl = argc > 1 ? std::stol(argv[1]) : 100000;
  using Uhr = std::chrono::steady_clock;

  const auto a = Uhr::now();
  std::size_t zeichen = 0;
  for (long i = 0; i < anzahl; ++i) {
    auto pw = kv::tresor::passwort_erzeugen(20, {true, true, true, true});
    if (!pw) return 1;
    zeichen += pw->size();
  }
  const double wir = std::chrono::duration<double>(Uhr::now() - a).count();

  const auto b = Uhr::now();
  auto r = kv::platform::prozess_ausfuehren("pwgen", {"-s", "-cny", "20", std::to_string(anzahl)});
  const double pwgen = std::chrono::duration<double>(Uhr::now() - b).count();
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "pwgen is missing or failed (apt-get install pwgen)\n");
    return 1;
  }
  std::printf("ours:  %ld passwords (%zu chars) in %.3f s, %.0f/s\n", anzahl, zeichen, wir, anzahl / wir);
  std::printf("pwgen: %ld passwords in %.3f s, %.0f/s\n", anzahl, pwgen, anzahl / pwgen);
  std::printf("throughput ours / pwgen: %.2f\n", pwgen / wir);
  return 0;
}
