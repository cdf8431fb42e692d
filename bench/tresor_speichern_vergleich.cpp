// tresor_speichern_vergleich [entries, default 10000]
// One save of a vault with that many entries (two history items each, the
// key derivation of a new vault) against the fake service on loopback, and
// `keepassxc-cli add` of one entry to the same vault as a local file. Each
// runs in a child process of its own; prints wall time and peak memory of
// both and the ratios. Needs keepassxc-cli.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/sitzung.hpp"
#include "tresor_bench_hilfen.hpp"
#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"

namespace {

namespace fs = std::filesystem;
namespace kdbx = kv::tresor::kdbx;
using namespace kvbench;

}  // namespace

int main(int argc, char** argv) {
  const long eintraege = argc > 1 ? std::stol(argv[1]) : 10000;
  kv::testing::TempOrdner ordner;
  Dienst dienst(ordner.pfad());
  auto& fake = dienst.fake;

  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign(kMaster);
  const fs::path datei = ordner.pfad() / "gross.kdbx";
  {
    auto bytes = kv::tresor::tresor_serialisieren(gross(eintraege), schluessel);
    if (!bytes) return 1;
    std::ofstream(datei, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
    fake.baum().datei(std::string(kv::tresor::kServerOrdner) + "/" + std::string(kv::tresor::kTresorName),
                      std::string(bytes->begin(), bytes->end()));
  }

  // Ours: open the vault as unlocking would, then time one save of one new entry.
  Messung wir;
  {
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto halter_ = halter(ordner.pfad() / "daten");
      kv::tresor::TresorHalter& h = *halter_;
      auto bytes = kv::tresor::server_tresor_laden(*h.dienst);
      if (!bytes) ::_exit(3);
      kv::tresor::TresorOffen z;
      z.db = *kv::tresor::tresor_oeffnen_blockierend(*bytes, schluessel);
      z.schluessel = schluessel;
      z.server_info = *kv::tresor::server_tresor_info(*h.dienst);
      auto& e = kdbx::create_entry(z.db.root, kdbx::now_utc());
      kdbx::set_field(e, "Title", "Neu", false);
      const auto start = Uhr::now();
      auto r = kv::tresor::tresor_speichern_kern(h, z);
      std::printf("ours (save only): %.3f s\n", std::chrono::duration<double>(Uhr::now() - start).count());
      std::fflush(stdout);
      ::_exit(r ? 0 : 4);
    }
    wir = warten(pid, Uhr::now());
  }

  const Messung kx = keepassxc({"add", "-q", datei.string(), "Neu"});
  std::printf("ours (open in the child, then save): %.3f s, peak %ld KiB, status %d\n", wir.sekunden, wir.spitze_kib,
              wir.status);
  std::printf("keepassxc-cli add (open and save):   %.3f s, peak %ld KiB, status %d\n", kx.sekunden, kx.spitze_kib,
              kx.status);
  std::printf("time ours / keepassxc-cli: %.2f; peak memory ours / keepassxc-cli: %.2f\n", wir.sekunden / kx.sekunden,
              static_cast<double>(wir.spitze_kib) / static_cast<double>(kx.spitze_kib));
  return wir.status == 0 && kx.status == 0 ? 0 : 1;
}
