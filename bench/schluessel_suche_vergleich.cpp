// schluessel_suche_vergleich [candidates, default 10] [KiB per large file, default 1024]
// The key-file search over that many wrong key files and the right one as
// the last candidate, against a vault with the key derivation of a new vault
// on the fake service, beside `keepassxc-cli ls --key-file` once per file.
// Prints time per trial of both and our peak memory with a third of the
// candidates (flat means independent of their number). Then the peak memory
// of gathering large candidates: 50 and 200 distinct files, four folders of
// 200 distinct files, and four folders of 200 links to one file (at most 200
// distinct contents are ever kept, each once). Needs keepassxc-cli.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"
#include "tresor/schluessel_suche.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"
#include "tresor_bench_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvbench;

Messung wir(const fs::path& ordner, const fs::path& daten) {
  const auto start = Uhr::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto halter_ = halter(daten);
    kv::tresor::TresorHalter& h = *halter_;
    auto r = kv::tresor::schluessel_suche_kern(h, kv::tresor::schluessel_kandidaten_sammeln({}, {ordner.string()}),
                                               kMaster, [](const nlohmann::ordered_json&) {});
    ::_exit(r && r->gefunden ? 0 : 3);
  }
  return warten(pid, start);
}

// Peak memory of a child that gathers the candidates of these folders.
Messung sammeln(const std::vector<std::string>& ordner, std::size_t& kandidaten) {
  int rohr[2];
  if (::pipe(rohr) != 0) return {};
  const auto start = Uhr::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(rohr[0]);
    const std::size_t n = kv::tresor::schluessel_kandidaten_sammeln({}, ordner).size();
    (void)!::write(rohr[1], &n, sizeof n);
    ::_exit(0);
  }
  ::close(rohr[1]);
  kandidaten = 0;
  (void)!::read(rohr[0], &kandidaten, sizeof kandidaten);
  ::close(rohr[0]);
  return warten(pid, start);
}

void grosse_dateien(const fs::path& wurzel, std::size_t kib) {
  std::string inhalt(kib * 1024, 'k');
  auto ordner_mit = [&](const std::string& name, int dateien, bool gleich) {
    const fs::path o = wurzel / name;
    fs::create_directories(o);
    for (int i = 0; i < dateien; ++i) {
      const fs::path p = o / ("k" + std::to_string(1000 + i));
      if (gleich && i > 0) {
        fs::create_hard_link(o / "k1000", p);
        continue;
      }
      std::snprintf(inhalt.data(), 32, "%s %d", name.c_str(), i);  // distinct contents
      std::ofstream(p, std::ios::binary) << inhalt;
    }
    return o.string();
  };
  const std::string f50 = ordner_mit("d50", 50, false);
  std::vector<std::string> vier, kopien;
  for (int i = 0; i < 4; ++i) vier.push_back(ordner_mit("d200-" + std::to_string(i), 200, false));
  for (int i = 0; i < 4; ++i) kopien.push_back(ordner_mit("g200-" + std::to_string(i), 200, true));
  struct Fall {
    const char* was;
    std::vector<std::string> ordner;
  } faelle[] = {
      {"no candidates", {}},
      {"50 distinct", {f50}},
      {"200 distinct", {vier[0]}},
      {"4 x 200 distinct (800 offered)", vier},
      {"4 x 200 links, one content a folder (800 offered)", kopien},
  };
  std::printf("gathering candidates of %zu KiB each:\n", kib);
  for (const auto& f : faelle) {
    std::size_t n = 0;
    const Messung m = sammeln(f.ordner, n);
    std::printf("  %-50s kept %3zu, %.2f s, peak %ld KiB\n", f.was, n, m.sekunden, m.spitze_kib);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int anzahl = argc > 1 ? std::stoi(argv[1]) : 10;
  kv::testing::TempOrdner ordner;
  Dienst dienst(ordner.pfad());
  auto& fake = dienst.fake;

  const std::string richtig = "die richtige Schluesseldatei";
  kv::tresor::TresorSchluessel s;
  s.master.assign(kMaster);
  s.keyfile.emplace(richtig.begin(), richtig.end());
  auto bytes = kv::tresor::tresor_serialisieren(gross(100), s);
  const fs::path vault = ordner.pfad() / "vault.kdbx";
  std::ofstream(vault, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                               static_cast<std::streamsize>(bytes->size()));
  fake.baum().datei(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName),
                    std::string(bytes->begin(), bytes->end()));

  auto ordner_mit = [&](int falsche) {
    const fs::path o = ordner.pfad() / ("kandidaten-" + std::to_string(falsche));
    fs::create_directories(o);
    for (int i = 0; i < falsche; ++i) std::ofstream(o / ("a" + std::to_string(1000 + i))) << "falsch " << i;
    std::ofstream(o / "z-richtig") << richtig;
    return o;
  };
  const fs::path viele = ordner_mit(anzahl), wenige = ordner_mit(anzahl / 3);
  // Trials: the password alone, the wrong files, the right one.
  const Messung m_viele = wir(viele, ordner.pfad() / "daten1");
  const Messung m_wenige = wir(wenige, ordner.pfad() / "daten2");
  Messung kx;
  for (const auto& e : fs::directory_iterator(viele)) {
    Messung m = keepassxc({"ls", "-q", "--key-file", e.path().string(), vault.string()});
    kx.sekunden += m.sekunden;
    kx.spitze_kib = std::max(kx.spitze_kib, m.spitze_kib);
  }
  const int versuche = anzahl + 2;
  std::printf("ours: %d trials in %.3f s, %.3f s per trial, peak %ld KiB, status %d\n", versuche, m_viele.sekunden,
              m_viele.sekunden / versuche, m_viele.spitze_kib, m_viele.status);
  std::printf("keepassxc-cli ls --key-file: %d runs in %.3f s, %.3f s per run, peak %ld KiB\n", anzahl + 1, kx.sekunden,
              kx.sekunden / (anzahl + 1), kx.spitze_kib);
  std::printf("time per trial ours / keepassxc-cli: %.2f\n", (m_viele.sekunden / versuche) / (kx.sekunden / (anzahl + 1)));
  std::printf("ours with %d candidates: peak %ld KiB (with %d: %ld KiB)\n", anzahl / 3 + 1, m_wenige.spitze_kib,
              anzahl + 1, m_viele.spitze_kib);
  grosse_dateien(ordner.pfad() / "gross", argc > 2 ? std::stoul(argv[2]) : 1024);
  return m_viele.status == 0 ? 0 : 1;
}
