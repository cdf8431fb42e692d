// Vault files: open and save of a 10,000-entry vault with history, against
// keepassxc-cli with the same file (open: `ls`, save: `add`), and the key
// derivation alone against Debian's `argon2` command with the same
// parameters (Argon2id, 10 iterations, 64 MiB, 2 lanes, the new-vault
// setting). Compare Kdbx/Open with Keepassxc/Ls, Kdbx/Save with
// Keepassxc/Add and Kdbx/Kdf with Argon2Cli.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/operations.hpp"

// Builds one vault on first use and lets the vault benchmarks work from it: ours call the library
// in this process, while the peers run as child processes with the password on standard input. The
// directory, the key and the vault file are function-local statics, so each is made once per
// process and then shared. For that reason a benchmark that changes a vault writes to a file of
// its own in the same directory. The peers report their own measured time through timed_peer.
extern char** environ;

namespace {

using namespace kv::tresor::kdbx;
namespace fs = std::filesystem;

constexpr const char* kPassword = "bench password";

// The process id in the name keeps two runs at the same time out of each other's files.
fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kdbx-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const CompositeKey& key() {
  static const CompositeKey k = *CompositeKey::make(kPassword, std::nullopt);
  return k;
}

Database ten_thousand_entries() {
  Database db = new_database("Root", now_utc());
  for (int g = 0; g < 20; ++g) {
    Group& group = create_group(db.root, "Group " + std::to_string(g), now_utc());
    for (int i = 0; i < 500; ++i) {
      Entry& e = create_entry(group, now_utc());
      // Numbers run on across the groups: g = 3 and i = 7 give 1507, and the last entry is 9999.
      std::string n = std::to_string(g * 500 + i);
      set_field(e, "Title", "Entry " + n, false);
      set_field(e, "UserName", "user" + n + "@example.org", false);
      set_field(e, "URL", "https://site" + n + ".example.org/login", false);
      set_field(e, "Notes", "Notes of entry " + n + "\nsecond line", false);
      // Each round sets an old password and then copies that state into the history. The current
      // password has to come after the loop, or it would land in the history too.
      for (int h = 0; h < 2; ++h) {
        set_field(e, "Password", "old password " + std::to_string(h) + " of " + n, true);
        copy_to_history(e, db.meta);
      }
      set_field(e, "Password", "current password of " + n, true);
    }
  }
  return db;
}

const fs::path& vault_file() {
  static const fs::path file = [] {
    fs::path f = work_dir() / "vault.kdbx";
    auto bytes = write_database(ten_thousand_entries(), key());
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                             static_cast<std::streamsize>(bytes->size()));
    return f;
  }();
  return file;
}

Bytes read_file(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a program with an argument vector and the given standard input;
// output is discarded. Returns the exit status.
int run(std::vector<std::string> argv, const std::string& input) {
  int in_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  // The child must not keep the write end of its own input pipe, or it would never see end of
  // input.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The pointers refer to the strings in argv, which is taken by value and so outlives the spawn;
  // the list must end with a null pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  if (rc == 0 && !input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  // Closing the last write end gives the child end of input, which argon2 waits for before it
  // hashes.
  close(in_pipe[1]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times each call of once from spawn to exit and hands it over with SetIterationTime, so the
// benchmark must be registered with UseManualTime. A non-zero status ends the run.
template <class F>
void timed_peer(benchmark::State& state, F&& once) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (once() != 0) {
      state.SkipWithError("the peer program failed or is missing (apt-get install keepassxc argon2)");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void KdbxOpen(benchmark::State& state) {
  // This read makes the vault exist before the timed loop, so building it is not counted.
  Bytes file = read_file(vault_file());
  for (auto _ : state) {
    auto bytes = read_file(vault_file());
    auto db = read_database(bytes, key());
    if (!db) state.SkipWithError(db.error().message.c_str());
    benchmark::DoNotOptimize(db);
  }
}

void KdbxSave(benchmark::State& state) {
  auto db = read_database(read_file(vault_file()), key());
  fs::path out = work_dir() / "saved.kdbx";
  int n = 0;
  for (auto _ : state) {
    // The vault grows by one entry per iteration, as it does for the peer's add.
    set_field(create_entry(db->root, now_utc()), "Title", "added " + std::to_string(n++), false);
    auto bytes = write_database(*db, key());
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                               static_cast<std::streamsize>(bytes->size()));
  }
}

void KdbxKdf(benchmark::State& state) {
  // The derivation settings come from the vault itself; reading it stays outside the timing.
  auto db = read_database(read_file(vault_file()), key());
  for (auto _ : state) benchmark::DoNotOptimize(derive_key(db->settings.kdf, key().raw()));
}

void KeepassxcLs(benchmark::State& state) {
  timed_peer(state, [] {
    return run({"keepassxc-cli", "ls", "-q", "-R", vault_file().string()}, std::string(kPassword) + "\n");
  });
}

void KeepassxcAdd(benchmark::State& state) {
  fs::path copy = work_dir() / "peer.kdbx";
  // The add command changes its file, so it gets a fresh copy and the shared vault keeps its
  // 10,000 entries.
  fs::copy_file(vault_file(), copy, fs::copy_options::overwrite_existing);
  int n = 0;
  timed_peer(state, [&] {
    return run({"keepassxc-cli", "add", "-q", "-u", "u", copy.string(), "added " + std::to_string(n++)},
               std::string(kPassword) + "\n");
  });
}

void Argon2Cli(benchmark::State& state) {
  timed_peer(state, [] {
    // The memory option is a power of two in KiB: 16 means 65,536 KiB, or 64 MiB. The password
    // goes in without a newline, which would count as part of it.
    return run({"argon2", "saltsaltsaltsalt", "-id", "-t", "10", "-m", "16", "-p", "2", "-l", "32", "-r"},
               kPassword);
  });
}

// Real time on our side matches the wall time measured for the peers, whose CPU time is spent in
// another process.
BENCHMARK(KdbxOpen)->Name("Kdbx/Open")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(KeepassxcLs)->Name("Keepassxc/Ls")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(KdbxSave)->Name("Kdbx/Save")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(KeepassxcAdd)->Name("Keepassxc/Add")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(KdbxKdf)->Name("Kdbx/Kdf")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Argon2Cli)->Name("Argon2Cli")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
