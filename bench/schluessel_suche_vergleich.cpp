// schluessel_suche_vergleich [candidates, default 10]
// The key-file search over that many wrong key files and the right one as
// the last candidate, against a vault with the key derivation of a new vault
// on the fake service, beside `keepassxc-cli ls --key-file` once per file.
// Prints time per trial of both and our peak memory with a third of the
// candidates (flat means independent of their number). Needs keepassxc-cli.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
  return m_viele.status == 0 ? 0 : 1;
}
