// The proof-of-work search in hashes per second, against `openssl speed sha256`
// on one core in the same run (16-byte blocks: one compression per hash, as
// for a task text of up to 55 bytes). Goal: at least 80 % of openssl.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "api/arbeitsnachweis.hpp"
#include "platform/prozess.hpp"

namespace {

// Hashes per second that openssl reaches on 16-byte blocks; 0 when it cannot run.
double openssl_hashes_pro_sekunde() {
  static const double wert = [] {
    auto r = kv::platform::prozess_ausfuehren("openssl", {"speed", "-seconds", "3", "-bytes", "16", "sha256"});
    if (!r) {
      std::fprintf(stderr, "openssl is missing; install it with: apt-get install openssl\n");
      return 0.0;
    }
    std::smatch m;
    std::string text = r->ausgabe + r->fehler_ausgabe;
    std::regex muster(R"((\d+) sha256's in ([0-9.]+)s)");
    if (!std::regex_search(text, m, muster)) return 0.0;
    return std::stod(m[1]) / std::stod(m[2]);
  }();
  return wert;
}

void BM_Arbeitsnachweis(benchmark::State& state) {
  const double openssl = openssl_hashes_pro_sekunde();
  std::uint64_t kandidaten = 0;
  double sekunden = 0;
  int runde = 0;
  for (auto _ : state) {
    std::string aufgabe = "3f2a9c81d04e5b76a1c9e0f4d2b8a6e" + std::to_string(runde++);
    auto start = std::chrono::steady_clock::now();
    auto n = kv::api::passwort_reset_rechnen(aufgabe, static_cast<unsigned>(state.range(0)));
    sekunden += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kandidaten += n + 1;
    benchmark::DoNotOptimize(n);
  }
  double eigene = sekunden > 0 ? static_cast<double>(kandidaten) / sekunden : 0;
  state.counters["hashes_pro_s"] = eigene;
  state.counters["openssl_hashes_pro_s"] = openssl;
  state.counters["prozent_von_openssl"] = openssl > 0 ? 100.0 * eigene / openssl : 0;
}
BENCHMARK(BM_Arbeitsnachweis)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
