// Listing a server folder of 20,000 entries from the fake service on loopback:
// the request, the strict decoding and the rows as the page receives them.
// Run by hand: build/release/bench/dateien_liste
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

#include "api/dateien.hpp"
#include "api/sitzung.hpp"
#include "fake_dienst.hpp"

namespace {

// One fake for the whole run: the program reads the service address once.
kvfake::FakeDienst& fake() {
  static kvfake::FakeDienst dienst(std::filesystem::temp_directory_path() / ("kv-liste-" + std::to_string(::getpid())));
  return dienst;
}

void Listing20000(benchmark::State& state) {
  auto& dienst = fake();
  dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
  dienst.baum().viele_dateien("/Persoenlich/Gross", 20000);
  ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
  auto s = kv::api::sitzung_bauen();
  if (!s) return state.SkipWithError(s.error().c_str());
  (*s)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), kv::Geheim(""), {}, false};
  std::size_t zeilen = 0;
  for (auto _ : state) {
    auto r = kv::api::verzeichnis_listen(**s, "/Persoenlich/Gross");
    if (!r) return state.SkipWithError(kv::api_fehler_text(r.error()).c_str());
    zeilen = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["zeilen"] = static_cast<double>(zeilen);
}
BENCHMARK(Listing20000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One session on the fake with a folder of one file, built once on first use
// (by whichever thread comes first); empty when it cannot be built.
const std::shared_ptr<kv::api::ApiSitzung>& klein_sitzung() {
  static const std::shared_ptr<kv::api::ApiSitzung> s = []() -> std::shared_ptr<kv::api::ApiSitzung> {
    auto& dienst = fake();
    dienst.nutzer_anlegen("anna", {"pw", false, "", ""});
    dienst.baum().datei("/Persoenlich/Klein/a.txt", "x");
    ::setenv("KORVANE_DIENST_BASIS", dienst.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", dienst.zertifikate().ca.c_str(), 1);
    auto neu = kv::api::sitzung_bauen();
    if (!neu) return nullptr;
    (*neu)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), kv::Geheim(""), {}, false};
    return *neu;
  }();
  return s;
}

void klein_listen(benchmark::State& state) {
  const auto& s = klein_sitzung();
  if (!s) return state.SkipWithError("no session on the fake");
  std::stop_source stop;  // the page's commands run with a stop token
  for (auto _ : state) {
    auto r = kv::api::verzeichnis_listen(*s, "/Persoenlich/Klein", stop.get_token());
    if (!r || r->size() != 1) return state.SkipWithError("the listing failed");
    benchmark::DoNotOptimize(r);
  }
}

// A folder of one file, listed again and again on the kept-alive connection:
// what each of the many listings of a walk costs the program beyond the
// exchange itself (CPU time is this thread's, the fake's threads apart).
void ListingKlein(benchmark::State& state) { klein_listen(state); }
BENCHMARK(ListingKlein)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same listing from eight threads on one session, as the page's walk of
// a whole area has eight listings in flight: what the shared client and the
// fake serve together (real time per listing over all threads).
void ListingKleinAchtfach(benchmark::State& state) { klein_listen(state); }
BENCHMARK(ListingKleinAchtfach)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Threads(8)->UseRealTime();

// The rows of a 20,000-entry listing as the JSON text the bridge hands on.
void Antworttext20000(benchmark::State& state) {
  std::vector<kv::api::DirEntry> zeilen;
  for (int i = 0; i < 20000; ++i)
    zeilen.push_back({"Datei-" + std::to_string(i) + ".bin", static_cast<std::uint64_t>(i % 7), false,
                      std::string("2026-12-18T08:00:00.000000001Z")});
  std::size_t laenge = 0;
  for (auto _ : state) {
    laenge = kv::api::dir_entries_json_text(zeilen).size();
  }
  state.counters["bytes"] = static_cast<double>(laenge);
}
BENCHMARK(Antworttext20000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
