// The USB writer against dd and cmp, and the download checksum against
// sha256sum and sha512sum (run by hand as root: build/release/bench/usb_vergleich).
// Writing: an image of 256 MiB and of 1 GiB onto a loop device through the
// root helper (write, sync, read back, flush) beside `dd bs=4M conv=fsync`
// followed by `cmp`; time and peak memory of each. Checksum: a 2 GiB file.
// The files live in <build>/bench-daten.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_helfer.hpp"
#include "lader/laden.hpp"
#include "usb/auftrag.hpp"

// Each measured program runs as a child through starten, which returns its exit code, wall time
// and peak memory, while ausgabe only collects text, here from losetup. main insists on root, runs
// schreiben_vergleichen once per size and then pruefsumme_vergleichen. The helper gets a job file,
// the hash of its text and a PATH whose first folder holds an lsblk script that describes the loop
// device as a removable USB disk. Source files from zufallsdatei stay for the next run, but the
// loop device and its backing file last for one size only.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
constexpr std::uint64_t MIB = 1 << 20;

// A code of -1 means the program did not start or was ended by a signal; if it did not start, both
// other fields stay 0.
struct Lauf {
  int code = -1;
  double sekunden = 0;
  long spitze_kib = 0;
};

// Runs a program with extra environment; its time and peak resident memory.
Lauf starten(const std::vector<std::string>& args, const std::vector<std::string>& mehr_umgebung = {}) {
  // Variables that mehr_umgebung sets are left out of the inherited ones, so the child sees each
  // of them once. Names are compared with their equals sign: a new PATH= replaces PATH but leaves
  // PATH_X alone.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string eintrag = *e;
    const std::string name = eintrag.substr(0, eintrag.find('=') + 1);
    if (std::none_of(mehr_umgebung.begin(), mehr_umgebung.end(), [&](const std::string& m) { return m.starts_with(name); }))
      env.push_back(eintrag);
  }
  env.insert(env.end(), mehr_umgebung.begin(), mehr_umgebung.end());
  // These pointers lead into args and env, so neither may change before the spawn; the null entry
  // ends each list.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto beginn = Uhr::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
  int status = 0;
  rusage r{};
  ::wait4(pid, &status, 0, &r);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::chrono::duration<double>(Uhr::now() - beginn).count(), r.ru_maxrss};
}

void zufallsdatei(const fs::path& p, std::uint64_t groesse) {
  // Size alone decides whether a file from an earlier run is kept. That is enough because the
  // generator is seeded with the size, so the same size gives the same bytes.
  if (fs::exists(p) && fs::file_size(p) == groesse) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::mt19937_64 z(groesse);
  // MIB / 8 is 131072 words of 8 bytes, one MiB per block. Only whole blocks are written, so
  // groesse must be a multiple of MIB.
  std::vector<std::uint64_t> block(MIB / 8);
  for (std::uint64_t i = 0; i < groesse / MIB; ++i) {
    for (auto& w : block) w = z();
    out.write(reinterpret_cast<const char*>(block.data()), MIB);
  }
}

// The arguments pass through a shell inside single quotes, so none may contain a single quote.
// Failure shows only as an empty string. The trailing newline is cut so that the device path can
// be used as an argument.
std::string ausgabe(const std::vector<std::string>& args) {
  std::string befehl;
  for (const auto& a : args) befehl += "'" + a + "' ";
  FILE* f = ::popen(befehl.c_str(), "r");
  std::string s;
  char puffer[256];
  while (f && std::fgets(puffer, sizeof puffer, f)) s += puffer;
  if (f) ::pclose(f);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void schreiben_vergleichen(const fs::path& ordner, std::uint64_t mib) {
  const fs::path bild = ordner / ("bild-" + std::to_string(mib) + ".iso");
  zufallsdatei(bild, mib * MIB);
  const fs::path traeger = ordner / "stick.img";
  std::ofstream(traeger).close();
  // Resizing makes a sparse file 64 MiB larger than the image: 320 MiB for an image of 256 MiB.
  fs::resize_file(traeger, (mib + 64) * MIB);
  const std::string geraet = ausgabe({"losetup", "-f", "--show", traeger.string()});
  if (geraet.empty()) {
    std::printf("losetup failed\n");
    return;
  }
  const fs::path bin = ordner / "bin";
  fs::create_directories(bin);
  // The script prints the file named after its own path plus .json, so both must lie in the same
  // folder. It gives this answer whatever arguments it is called with.
  std::ofstream(bin / "lsblk.json") << nlohmann::json{
      {"blockdevices", nlohmann::json::array({{{"name", "stick"}, {"path", geraet}, {"size", (mib + 64) * MIB}, {"type", "disk"},
                                               {"tran", "usb"}, {"rm", true}, {"hotplug", true}, {"vendor", "Bench"},
                                               {"model", "Stick"}, {"label", nullptr}, {"mountpoint", nullptr}}})}}
                                           .dump();
  std::ofstream(bin / "lsblk") << "#!/bin/sh\nexec cat \"$0.json\"\n";
  fs::permissions(bin / "lsblk", fs::perms::owner_all);
  const fs::path jobs = ordner / "jobs";
  fs::create_directories(jobs);
  fs::permissions(jobs, fs::perms::owner_all, fs::perm_options::replace);
  // The helper is started with the SHA-256 of this text, so the file must hold exactly these
  // bytes.
  const std::string text = kv::usb::auftrag_text({0, bild.string(), geraet, mib * MIB});
  { std::ofstream(jobs / "auftrag.json", std::ios::binary | std::ios::trunc) << text; }
  ::chmod((jobs / "auftrag.json").c_str(), 0600);
  fs::remove(jobs / "status.json");

  // Each side runs twice, alternating, and its second run counts: the first
  // write onto the fresh device pays for allocating its backing file.
  // The helper reads the stick back past the cache; cmp after dd reads the
  // cached copy, so a second pair drops the device's buffers before cmp.
  Lauf wir, dd, cmp, cmp_kalt;
  for (int runde = 0; runde < 2; ++runde) {
    // With conv=fsync dd ends only after its data was flushed, so its time includes the sync.
    dd = starten({"dd", "if=" + bild.string(), "of=" + geraet, "bs=4M", "conv=fsync", "status=none"});
    // The device is longer than the image; without -n, cmp would reach the end of the image first
    // and exit with a difference.
    cmp = starten({"cmp", "-n", std::to_string(mib * MIB), bild.string(), geraet});
    (void)starten({"blockdev", "--flushbufs", geraet});
    cmp_kalt = starten({"cmp", "-n", std::to_string(mib * MIB), bild.string(), geraet});
    fs::remove(jobs / "status.json");
    wir = starten({KV_HEADLESS_BIN, "--kv-usb-helfer", (jobs / "auftrag.json").string(), kv::sha256_hex(text)},
                  {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
  }
  (void)ausgabe({"losetup", "-d", geraet});
  fs::remove(traeger);
  // Both sums use the same dd run and differ only in the cmp added to it. A printed ratio below 1
  // means the helper was faster.
  const double vergleich = dd.sekunden + cmp.sekunden;
  const double kalt = dd.sekunden + cmp_kalt.sekunden;
  std::printf("write %4llu MiB: helper %.2f s (code %d, peak %ld MiB) | dd+cmp %.2f s (peak %ld MiB) | %.2fx"
              " | dd+cmp past the cache %.2f s | %.2fx\n",
              static_cast<unsigned long long>(mib), wir.sekunden, wir.code, wir.spitze_kib / 1024, vergleich,
              std::max(dd.spitze_kib, cmp.spitze_kib) / 1024, wir.sekunden / vergleich, kalt, wir.sekunden / kalt);
}

void pruefsumme_vergleichen(const fs::path& ordner) {
  const fs::path datei = ordner / "pruefsumme-2g.bin";
  zufallsdatei(datei, 2048 * MIB);
  for (const char* algo : {"sha256", "sha512"}) {
    const auto beginn = Uhr::now();
    // This runs inside the benchmark process, so only time is compared here, not peak memory.
    auto summe = kv::lader::pruefsumme_bilden(datei, algo, [](std::uint64_t) {});
    const double wir = std::chrono::duration<double>(Uhr::now() - beginn).count();
    const Lauf werkzeug = starten({std::string(algo) + "sum", datei.string()});
    std::printf("checksum %s 2 GiB: ours %.2f s%s | %ssum %.2f s | %.2fx\n", algo, wir, summe ? "" : " (failed)", algo,
                werkzeug.sekunden, wir / werkzeug.sekunden);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fputs("usb_vergleich writes a loop device: run it as root\n", stderr);
    return 2;
  }
  const fs::path ordner = fs::path(KV_BINARY_DIR) / "bench-daten" / "usb";
  fs::create_directories(ordner);
  ::chmod(ordner.c_str(), 0700);
  std::vector<std::uint64_t> groessen = {256, 1024};
  // Sizes on the command line, in MiB, replace both defaults.
  if (argc > 1) {
    groessen.clear();
    for (int i = 1; i < argc; ++i) groessen.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  for (auto g : groessen) schreiben_vergleichen(ordner, g);
  pruefsumme_vergleichen(ordner);
  return 0;
}
