// tresor_speichern_vergleich [entries, default 10000]
// One save of a vault with that many entries (two history items each, the
// key derivation of a new vault) against the fake service on loopback, and
// `keepassxc-cli add` of one entry to the same vault as a local file. Each
// runs in a child process of its own; prints wall time and peak memory of
// both and the ratios. Needs keepassxc-cli.
#include <spawn.h>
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
#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kdbx = kv::tresor::kdbx;
using Uhr = std::chrono::steady_clock;

struct Messung {
  double sekunden = 0;
  long spitze_kib = 0;
  int status = -1;
};

kdbx::Database gross(long eintraege) {
  kdbx::Database db = kdbx::new_database("Root", kdbx::now_utc());
  auto& g = kdbx::create_group(db.root, "Alles", kdbx::now_utc());
  for (long i = 0; i < eintraege; ++i) {
    auto& e = kdbx::create_entry(g, kdbx::now_utc());
    for (int v = 0; v < 3; ++v) {
      if (v) kdbx::copy_to_history(e, db.meta);
      kdbx::set_field(e, "Title", "Eintrag " + std::to_string(i) + "." + std::to_string(v), false);
      kdbx::set_field(e, "UserName", "nutzer" + std::to_string(i), false);
      kdbx::set_field(e, "Password", "Passwort-" + std::to_string(i * 7919 + v), true);
      kdbx::set_field(e, "URL", "https://example.org/" + std::to_string(i), false);
    }
  }
  return db;
}

Messung warten(pid_t pid, Uhr::time_point start) {
  int status = 0;
  rusage nutzung{};
  ::wait4(pid, &status, 0, &nutzung);
  return {std::chrono::duration<double>(Uhr::now() - start).count(), nutzung.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
  const long eintraege = argc > 1 ? std::stol(argv[1]) : 10000;
  kv::testing::TempOrdner ordner;
  kvfake::FakeDienst fake(ordner.pfad() / "fake");
  fake.nutzer_anlegen("anna", {"pw", false, "", ""});
  ::setenv("KORVANE_DIENST_BASIS", fake.basis().c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", fake.zertifikate().ca.c_str(), 1);

  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign("Master Passwort 1");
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
      auto sitzung = kv::api::sitzung_bauen();
      if (!sitzung) ::_exit(2);
      (*sitzung)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
      kv::tresor::TresorHalter h;
      h.datenordner = ordner.pfad() / "daten";
      h.dienst = std::make_shared<kv::tresor::SitzungsTresorDienst>(*sitzung);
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

  Messung kx;
  {
    int rohr[2];
    if (::pipe(rohr) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, rohr[0], 0);
    posix_spawn_file_actions_addclose(&fa, rohr[1]);
    const std::string pfad = datei.string();
    const char* args[] = {"keepassxc-cli", "add", "-q", pfad.c_str(), "Neu", nullptr};
    pid_t pid = 0;
    const auto start = Uhr::now();
    if (posix_spawnp(&pid, args[0], &fa, nullptr, const_cast<char**>(args), environ) != 0) {
      std::fprintf(stderr, "keepassxc-cli is missing (apt-get install keepassxc)\n");
      return 1;
    }
    ::close(rohr[0]);
    (void)!::write(rohr[1], "Master Passwort 1\n", 18);
    ::close(rohr[1]);
    kx = warten(pid, start);
  }
  std::printf("ours (open in the child, then save): %.3f s, peak %ld KiB, status %d\n", wir.sekunden, wir.spitze_kib,
              wir.status);
  std::printf("keepassxc-cli add (open and save):   %.3f s, peak %ld KiB, status %d\n", kx.sekunden, kx.spitze_kib,
              kx.status);
  std::printf("time ours / keepassxc-cli: %.2f; peak memory ours / keepassxc-cli: %.2f\n", wir.sekunden / kx.sekunden,
              static_cast<double>(wir.spitze_kib) / static_cast<double>(kx.spitze_kib));
  return wir.status == 0 && kx.status == 0 ? 0 : 1;
}
