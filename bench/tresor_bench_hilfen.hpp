#pragma once
// Shared pieces of the vault benchmarks: a large vault, and the wall time and
// peak memory of a child process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"
#include "tresor/zustand.hpp"

extern char** environ;

namespace kvbench {

namespace kdbx = kv::tresor::kdbx;
using Uhr = std::chrono::steady_clock;

struct Messung {
  double sekunden = 0;
  long spitze_kib = 0;
  int status = -1;
};

inline kdbx::Database gross(long eintraege) {
  kdbx::Database db = kdbx::new_database("Root", kdbx::now_utc());
  // The entries sit in the root group, the one the window shows first after
  // unlocking.
  for (long i = 0; i < eintraege; ++i) {
    auto& e = kdbx::create_entry(db.root, kdbx::now_utc());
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

inline Messung warten(pid_t pid, Uhr::time_point start) {
  int status = 0;
  rusage nutzung{};
  ::wait4(pid, &status, 0, &nutzung);
  return {std::chrono::duration<double>(Uhr::now() - start).count(), nutzung.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline constexpr const char* kMaster = "Master Passwort 1";

// The fake service with the user "anna" (password "pw"), and the program
// pointed at it.
struct Dienst {
  explicit Dienst(const std::filesystem::path& ordner) : fake(ordner / "fake") {
    fake.nutzer_anlegen("anna", {"pw", false, "", ""});
    ::setenv("KORVANE_DIENST_BASIS", fake.basis().c_str(), 1);
    ::setenv("KORVANE_DIENST_CA", fake.zertifikate().ca.c_str(), 1);
  }
  kvfake::FakeDienst fake;
};

// A vault holder signed in to the fake (made in a child process after fork).
inline std::unique_ptr<kv::tresor::TresorHalter> halter(const std::filesystem::path& daten) {
  auto sitzung = kv::api::sitzung_bauen();
  if (!sitzung) ::_exit(2);
  (*sitzung)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
  auto h = std::make_unique<kv::tresor::TresorHalter>();
  h->datenordner = daten;
  h->dienst = std::make_shared<kv::tresor::SitzungsTresorDienst>(*sitzung);
  return h;
}

// keepassxc-cli with the arguments, the master password on its standard input.
inline Messung keepassxc(const std::vector<std::string>& argumente) {
  int rohr[2];
  if (::pipe(rohr) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, rohr[0], 0);
  posix_spawn_file_actions_addclose(&fa, rohr[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args{const_cast<char*>("keepassxc-cli")};
  for (const auto& a : argumente) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = Uhr::now();
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(rohr[0]);
  if (rc != 0) {
    ::close(rohr[1]);
    return {};
  }
  const std::string eingabe = std::string(kMaster) + "\n";
  (void)!::write(rohr[1], eingabe.data(), eingabe.size());
  ::close(rohr[1]);
  return warten(pid, start);
}

}  // namespace kvbench
