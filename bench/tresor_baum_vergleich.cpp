// tresor_baum_vergleich [entries, default 10000]
// Unlock to tree: tresor_open of a vault of that many entries (each with two
// history items, key derivation of a new vault) from the fake service on
// loopback, then tresor_tree with its JSON text, against
// `keepassxc-cli ls -R -f` on the same file. Each side runs in a child
// process; prints wall time and peak memory of both and the tree's own share
// of ours. Needs keepassxc-cli.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/hilfen.hpp"
#include "tresor/baum.hpp"
#include "tresor/entsperren.hpp"
#include "tresor_bench_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvbench;

// Writes the tree's seconds to `anteil`.
Messung wir(const fs::path& daten, const fs::path& anteil) {
  const auto start = Uhr::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto halter_ = halter(daten);
    if (!kv::tresor::tresor_oeffnen(*halter_, kMaster, std::nullopt)) ::_exit(3);
    const auto baum_start = Uhr::now();
    auto baum = kv::tresor::tresor_baum(*halter_);
    if (!baum) ::_exit(4);
    const std::string text = baum->dump();
    const double sekunden = std::chrono::duration<double>(Uhr::now() - baum_start).count();
    std::ofstream(anteil) << sekunden << " " << text.size();
    ::_exit(0);
  }
  return warten(pid, start);
}

}  // namespace

int main(int argc, char** argv) {
  const long eintraege = argc > 1 ? std::stol(argv[1]) : 10000;
  kv::testing::TempOrdner ordner;
  Dienst dienst_(ordner.pfad());

  kv::tresor::TresorSchluessel s;
  s.master.assign(kMaster);
  std::string inhalt;
  {
    const kdbx::Database db = gross(eintraege);  // new_database: the key derivation of a new vault
    auto bytes = kv::tresor::tresor_serialisieren(db, s);
    if (!bytes) return 2;
    inhalt.assign(bytes->begin(), bytes->end());
  }
  // The child starts with what the parent holds resident: give the built
  // database back first, so that the peak is the child's own.
  ::malloc_trim(0);
  const fs::path datei = ordner.pfad() / "vault.kdbx";
  std::ofstream(datei, std::ios::binary) << inhalt;
  dienst_.fake.baum().datei(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName), inhalt);

  const fs::path anteil = ordner.pfad() / "anteil.txt";
  const Messung unsere = wir(ordner.pfad() / "daten", anteil);
  const Messung kx = keepassxc({"ls", "-q", "-R", "-f", datei.string()});
  double baum_sekunden = 0;
  std::size_t json_bytes = 0;
  std::ifstream(anteil) >> baum_sekunden >> json_bytes;
  std::printf("vault: %ld entries with history, %zu bytes\n", eintraege, inhalt.size());
  std::printf("ours, tresor_open + tresor_tree: %.3f s, peak %ld KiB, status %d\n", unsere.sekunden, unsere.spitze_kib,
              unsere.status);
  std::printf("  of which tresor_tree with its JSON (%zu bytes): %.3f s (%.1f %%)\n", json_bytes, baum_sekunden,
              100.0 * baum_sekunden / unsere.sekunden);
  std::printf("keepassxc-cli ls -R -f: %.3f s, peak %ld KiB, status %d\n", kx.sekunden, kx.spitze_kib, kx.status);
  std::printf("ours / keepassxc-cli: time %.2f, peak memory %.2f\n", unsere.sekunden / kx.sekunden,
              static_cast<double>(unsere.spitze_kib) / static_cast<double>(kx.spitze_kib));
  return unsere.status == 0 && kx.status == 0 ? 0 : 1;
}
