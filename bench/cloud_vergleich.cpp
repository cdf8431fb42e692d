// The cloud listing and the connection list against rclone itself on the same
// encrypted configuration: cloud_list's core (rclone lsjson through the
// program's password command, decoded and sorted) beside "rclone lsjson" with
// RCLONE_CONFIG_PASS, and cloud_remotes' core beside "rclone config dump".
// Times are wall-clock (the work is rclone's, in another process). Run by
// hand in a session with a Secret Service, the runs of both sides interleaved
// so that a drifting machine load meets both alike:
//   scripts/with-session.sh build/release/bench/cloud_vergleich \
//     --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cloud/liste.hpp"
#include "cloud/rclone.hpp"
#include "cloud/verbindungen.hpp"
#include "framework/headless.hpp"
#include "platform/prozess.hpp"

namespace {

struct Umfeld {
  Umfeld() : ordner(std::filesystem::temp_directory_path() / ("kv-cloud-bench-" + std::to_string(::getpid()))), app(ordner / "daten") {
    std::filesystem::create_directories(ordner / "viele");
    for (int i = 0; i < 10000; ++i) std::ofstream(ordner / "viele" / ("datei-" + std::to_string(i) + ".txt")) << i;
    if (auto r = kv::cloud::rclone_config_encrypted(app); !r) fehler = kv::api_fehler_text(r.error());
    if (auto r = kv::cloud::rclone_run(app, {"config", "create", "kv-lokal", "local", "--non-interactive"}); !r)
      fehler = kv::api_fehler_text(r.error());
    if (auto p = kv::cloud::rclone_config_passwort(app)) passwort = p->text();
  }
  ~Umfeld() {
    std::error_code ec;
    std::filesystem::remove_all(ordner, ec);
  }
  std::string roh(const std::vector<std::string>& args) {
    kv::platform::ProzessOptionen o;
    o.umgebung = {{"RCLONE_CONFIG_PASS", passwort}};
    std::vector<std::string> alle = {"--config", (app.datenordner() / "rclone" / "rclone.conf").string()};
    alle.insert(alle.end(), args.begin(), args.end());
    auto r = kv::platform::prozess_ausfuehren("rclone", alle, o);
    return r ? r->ausgabe : "";
  }
  std::vector<std::string> lsjson() const { return {"lsjson", "kv-lokal:" + (ordner / "viele").string(), "--max-depth", "1", "--no-mimetype"}; }

  std::filesystem::path ordner;
  kv::framework::HeadlessApp app;
  std::string passwort, fehler;
};

Umfeld& umfeld() {
  static Umfeld u;
  return u;
}

void CloudList10000(benchmark::State& state) {
  auto& u = umfeld();
  if (!u.fehler.empty()) return state.SkipWithError(u.fehler.c_str());
  for (auto _ : state) {
    auto r = kv::cloud::rclone_run(u.app, u.lsjson());
    if (!r) return state.SkipWithError(kv::api_fehler_text(r.error()).c_str());
    benchmark::DoNotOptimize(kv::cloud::eintraege_aus_lsjson(*r));
  }
}
void RcloneLsjson10000(benchmark::State& state) {
  auto& u = umfeld();
  for (auto _ : state)
    if (u.roh(u.lsjson()).size() < 10000) return state.SkipWithError("rclone lsjson failed");
}
void CloudRemotes(benchmark::State& state) {
  auto& u = umfeld();
  for (auto _ : state) {
    auto r = kv::cloud::rclone_run(u.app, {"config", "dump"});
    if (!r) return state.SkipWithError(kv::api_fehler_text(r.error()).c_str());
    benchmark::DoNotOptimize(kv::cloud::verbindungen_aus_dump(*r));
  }
}
void RcloneConfigDump(benchmark::State& state) {
  auto& u = umfeld();
  for (auto _ : state)
    if (u.roh({"config", "dump"}).find("kv-lokal") == std::string::npos) return state.SkipWithError("rclone config dump failed");
}

BENCHMARK(CloudList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(RcloneLsjson10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(CloudRemotes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RcloneConfigDump)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
