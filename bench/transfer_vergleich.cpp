// transfer_vergleich [MiB of the big file, default 1024] [small files, default 2000]
// A folder of many small files and one big file copied from a local
// connection into the service's WebDAV face (rclone serve webdav over HTTPS
// with a test CA) by the program's transfer task, against "rclone copy" with
// the same flags and remote. Prints wall time, the CPU time of this process
// and of rclone, and this process's peak memory, and the ratios. Run by hand
// in a session with a Secret Service:
//   scripts/with-session.sh build/release/bench/transfer_vergleich
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "api/geheim.hpp"
#include "cloud/cloud_zustand.hpp"
#include "cloud/korvane_remote.hpp"
#include "cloud/rclone.hpp"
#include "cloud/transfer.hpp"
#include "fake_dienst.hpp"
#include "framework/headless.hpp"
#include "platform/kind_beenden.hpp"
#include "platform/prozess.hpp"

namespace fs = std::filesystem;

namespace {

// One measured run. sekunden and the two CPU fields are differences between readings taken before
// and after it, while max_rss_kib is an absolute high-water mark.
struct Messung {
  double sekunden = 0, eigene_cpu = 0, kind_cpu = 0;
  long max_rss_kib = 0;
};

// User and system time are summed before scaling, so microseconds may add up past a full second:
// 1.7 s and 0.6 s give 1 + 1300000 / 1e6 = 2.3.
double cpu(const timeval& u, const timeval& s) { return static_cast<double>(u.tv_sec + s.tv_sec) + (u.tv_usec + s.tv_usec) / 1e6; }

// RUSAGE_CHILDREN covers only children that have ended and been waited for. lauf must therefore
// reap its rclone before it returns for that CPU time to count, and the WebDAV server, still
// running throughout, stays out of the figure. The peak is that of this process since its start,
// preparation included.
template <class F>
Messung messen(F lauf) {
  rusage selbst0{}, kinder0{}, selbst1{}, kinder1{};
  ::getrusage(RUSAGE_SELF, &selbst0);
  ::getrusage(RUSAGE_CHILDREN, &kinder0);
  const auto start = std::chrono::steady_clock::now();
  lauf();
  const auto ende = std::chrono::steady_clock::now();
  ::getrusage(RUSAGE_SELF, &selbst1);
  ::getrusage(RUSAGE_CHILDREN, &kinder1);
  return {std::chrono::duration<double>(ende - start).count(),
          cpu(selbst1.ru_utime, selbst1.ru_stime) - cpu(selbst0.ru_utime, selbst0.ru_stime),
          cpu(kinder1.ru_utime, kinder1.ru_stime) - cpu(kinder0.ru_utime, kinder0.ru_stime), selbst1.ru_maxrss};
}

void zeigen(const char* name, const Messung& m) {
  std::printf("%-22s %8.2f s wall  %7.3f s own CPU  %8.2f s rclone CPU  %7ld KiB peak\n", name, m.sekunden, m.eigene_cpu,
              m.kind_cpu, m.max_rss_kib);
}

}  // namespace

// All preparation happens outside the measured calls: the source files, the WebDAV server and then
// the rclone configuration have to be in place before the first run.
int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::stol(argv[1]) : 1024;
  const int klein = argc > 2 ? std::stoi(argv[2]) : 2000;
  // The process id in the name keeps runs at the same time in separate folders.
  const fs::path ordner = fs::temp_directory_path() / ("kv-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(ordner / "quelle" / "Satz" / "klein");
  // Sizes go from 1000 to 1499 bytes and then repeat: file 499 has 1499 bytes, file 500 has 1000
  // again.
  for (int i = 0; i < klein; ++i) std::ofstream(ordner / "quelle" / "Satz" / "klein" / ("d" + std::to_string(i))) << std::string(1000 + i % 500, 'k');
  {
    // The inner scope closes the stream, so the file is fully written before anything copies it.
    // Reusing one 1 MiB block keeps this process's own peak small whatever the file size.
    std::ofstream gross(ordner / "quelle" / "Satz" / "gross.bin", std::ios::binary);
    std::string block(1 << 20, 'g');
    for (long i = 0; i < mib; ++i) gross.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const auto z = kvfake::test_ca_erzeugen(ordner / "ca");
  // The search starts at a port that depends on the process id, for example 41345 for id 12345.
  // The probe is negated: exit code 0 means the connection could not be opened, and that port is
  // taken.
  const int port = [] {
    for (int p = 41000 + ::getpid() % 2000;; ++p) {
      auto r = kv::platform::prozess_ausfuehren("sh", {"-c", "! (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(p) + ") 2>/dev/null"});
      if (r && r->exit_code == 0) return p;
    }
  }();
  auto dav = kv::platform::prozess_starten(
      "rclone", {"serve", "webdav", (ordner / "dav").string(), "--addr", "127.0.0.1:" + std::to_string(port), "--baseurl", "/dav",
                 "--cert", z.zertifikat.string(), "--key", z.schluessel.string()},
      {{"RCLONE_USER", "anna"}, {"RCLONE_PASS", "pw"}, {"RCLONE_CONFIG", "/dev/null"}});
  // The comma operator prints the message and then yields 1 as the exit code; the checks below do
  // the same.
  if (!dav) return std::fprintf(stderr, "rclone serve webdav: %s\n", dav.error().c_str()), 1;
  fs::create_directories(ordner / "dav" / "Persoenlich");
  // Gives the server time to start listening before the first request.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::setenv("KORVANE_DIENST_BASIS", ("https://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", z.ca.c_str(), 1);

  kv::framework::HeadlessApp app(ordner / "daten");
  if (auto r = kv::cloud::rclone_config_encrypted(app); !r) return std::fprintf(stderr, "%s\n", kv::api_fehler_text(r.error()).c_str()), 1;
  // An alias remote stands for another path, so kv-quelle:Satz is the folder quelle/Satz.
  if (auto r = kv::cloud::rclone_run(app, {"config", "create", "kv-quelle", "alias", "remote=" + (ordner / "quelle").string(), "--non-interactive"}); !r)
    return std::fprintf(stderr, "%s\n", kv::api_fehler_text(r.error()).c_str()), 1;
  auto obscured = kv::cloud::rclone_obscure(kv::Geheim("pw"));
  if (!obscured) return std::fprintf(stderr, "%s\n", kv::api_fehler_text(obscured.error()).c_str()), 1;

  auto zustand = std::make_shared<kv::cloud::CloudState>(app, nullptr);
  // The task is called directly below, so its job record is filled in here; the snapshot after the
  // run reads the same state.
  zustand->job = kv::cloud::TransferJob{"bench", "running", 0, 0, 0, 0, std::nullopt};
  kv::cloud::TransferAuftrag a;
  a.items = {{"Satz", true}};
  a.remote_ordner = "";
  // Each run has its own target folder. With a shared one, rclone would find the files of the
  // first run unchanged and skip them.
  a.dienst_ordner = "/Persoenlich/wir";
  a.remote = "kv-quelle";
  a.to_korvane = true;
  a.benutzer = "anna";
  a.obscured = *obscured;
  const Messung wir = messen([&] { kv::cloud::transfer_task(app, zustand, a); });
  const auto job = kv::cloud::transfer_job_json(kv::cloud::job_schnappschuss(*zustand));

  auto befehl = kv::cloud::rclone_command(app);
  if (!befehl) return 1;
  // Appended to the arguments rclone_command already set. Flags that differ from the transfer
  // task's would make the ratio compare different work.
  for (std::string arg : {std::string("copy"), std::string("kv-quelle:Satz"), std::string("korvane:/Persoenlich/rclone/Satz"),
                          std::string("--use-json-log"), std::string("--stats"), std::string("1s"), std::string("--stats-log-level"),
                          std::string("NOTICE"), std::string("--log-level"), std::string("NOTICE"), std::string("--transfers"),
                          std::string("2"), std::string("--retries"), std::string("3")})
    befehl->args.push_back(std::move(arg));
  (void)kv::cloud::korvane_remote_env(*befehl, "anna", *obscured, std::nullopt);
  const Messung rclone = messen([&] {
    kv::platform::ProzessOptionen o;
    o.umgebung = befehl->umgebung;
    (void)kv::platform::prozess_ausfuehren(befehl->programm, befehl->args, o);
  });

  std::printf("%d small files and %ld MiB: job %s\n", klein, mib, job.dump().c_str());
  zeigen("cloud transfer task", wir);
  zeigen("rclone copy", rclone);
  // The CPU share sets this process against the rclone that the transfer task itself ran, not
  // against the second run: 0.2 s beside 16 s gives 1.25 %. The lower bound of 1e-9 avoids a
  // division by zero when no child time was recorded.
  std::printf("wall ratio %.3f (goal <= 1.05), own CPU / rclone CPU %.2f %% (goal < 2 %%)\n", wir.sekunden / rclone.sekunden,
              100.0 * wir.eigene_cpu / std::max(wir.kind_cpu, 1e-9));
  // The server is stopped before the folder it serves is deleted.
  kv::platform::kind_beenden(*dav, std::chrono::seconds(5));
  std::error_code ec;
  // With the error code, a failed removal does not throw and leaves the exit code at 0.
  fs::remove_all(ordner, ec);
  return 0;
}
