// download_vergleich [size in MiB, default 1024] [runs, default 1]
// On loopback from nginx (HTTPS, a test CA): our download worker with one
// stream and in parts against aria2c with the same connection count and curl
// for one connection. Prints wall time, CPU time per GiB and peak memory of
// each run and the ratios, then the memory of our runs for a quarter of the
// size (flat means independent of the size) and the bandwidth limit over a
// ten-second window. With several runs, the one-stream and curl figures are
// the medians of that many alternating runs (the machine may be shared: CPU
// time is the steadier measure). Our worker forces the file to the disk
// before it gets its name; the row "curl + fdatasync" does the same after
// curl, so that the two compare like for like (the goal: one stream at most
// 1.1 times that row). Needs nginx, aria2c and curl.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/sitzung.hpp"
#include "downloads/arbeiter.hpp"
#include "downloads/sitzungs_dateidienst.hpp"
#include "fake_dienst.hpp"
#include "http/http.hpp"
#include "runtime/laufzeit.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

struct Messung {
  double wand = 0, cpu = 0, rss_mib = 0;
};

Messung warten(pid_t pid, Uhr::time_point start) {
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Messung m;
  m.wand = std::chrono::duration<double>(Uhr::now() - start).count();
  m.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  m.rss_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "run failed (status %d)\n", status);
  return m;
}

pid_t starten(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
    std::exit(2);
  }
  return pid;
}

// The median of wall and CPU time (each on its own) over the runs.
Messung median(std::vector<Messung> m) {
  auto mitte = [&](double Messung::*feld) {
    std::sort(m.begin(), m.end(), [&](const Messung& a, const Messung& b) { return a.*feld < b.*feld; });
    return m[m.size() / 2].*feld;
  };
  return {mitte(&Messung::wand), mitte(&Messung::cpu), mitte(&Messung::rss_mib)};
}

Messung extern_messen(const std::vector<std::string>& args) {
  auto start = Uhr::now();
  return warten(starten(args), start);
}

// Drops Accept-Ranges so that the worker takes the one-stream road.
class OhneBereiche : public kv::downloads::Dateidienst {
 public:
  explicit OhneBereiche(std::shared_ptr<kv::downloads::Dateidienst> d) : d_(std::move(d)) {}
  std::expected<std::vector<kv::downloads::Verzeichniseintrag>, kv::ApiFehler> verzeichnis_listen(
      const std::string& p, std::stop_token s) override {
    return d_->verzeichnis_listen(p, s);
  }
  std::expected<void, kv::ApiFehler> datei_holen(const std::string& p, const std::optional<std::string>& r,
                                                 const kv::downloads::KopfFn& kopf, const kv::downloads::DatenFn& daten,
                                                 std::stop_token s) override {
    return d_->datei_holen(
        p, r,
        [&](const kv::downloads::Antwortkopf& a) {
          auto b = a;
          std::erase_if(b.felder, [](const auto& f) { return f.first == "accept-ranges"; });
          return kopf(b);
        },
        daten, s);
  }

 private:
  std::shared_ptr<kv::downloads::Dateidienst> d_;
};

std::shared_ptr<kv::downloads::Warteschlange> warteschlange(bool ein_strom, const fs::path& ziel, std::uint64_t rate) {
  auto sitzung = kv::api::sitzung_bauen();
  if (!sitzung) std::exit(3);
  (*sitzung)->daten = kv::api::SitzungsDaten{"bench", kv::Geheim("x"), kv::Geheim("t"), kv::api::Uhr::now(), false};
  std::shared_ptr<kv::downloads::Dateidienst> dienst = std::make_shared<kv::downloads::SitzungsDateidienst>(*sitzung);
  if (ein_strom) dienst = std::make_shared<OhneBereiche>(dienst);
  auto w = std::make_shared<kv::downloads::Warteschlange>();
  w->dienst = dienst;
  w->drossel.rate_setzen(rate);
  kv::downloads::JobInfo j;
  j.id = 1;
  j.remotePath = "/bench.bin";
  j.localPath = ziel.string();
  j.state = kv::downloads::JobZustand::Running;
  w->jobs.push_back({j, {}});
  return w;
}

// Our worker in a child process of its own, so that its resources are measured alone.
Messung unser_lauf(bool ein_strom, const fs::path& ziel) {
  fs::remove(ziel);
  auto start = Uhr::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    auto w = warteschlange(ein_strom, ziel, 0);
    kv::downloads::download_arbeiter(w, 1, {});
    bool ok = kv::downloads::jobs_abbild(*w)[0].state == kv::downloads::JobZustand::Done;
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  return warten(pid, start);
}

// Bytes per second written over ten seconds under the given limit.
double gedrosselt(const fs::path& ziel, std::uint64_t rate) {
  fs::remove(ziel);
  auto w = warteschlange(false, ziel, rate);
  auto a = kv::runtime::Laufzeit::global().spawn([w](std::stop_token st) { kv::downloads::download_arbeiter(w, 1, st); });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto d0 = kv::downloads::jobs_abbild(*w)[0].done;
  auto t0 = Uhr::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto d1 = kv::downloads::jobs_abbild(*w)[0].done;
  double s = std::chrono::duration<double>(Uhr::now() - t0).count();
  a.abbrechen();
  a.warten();
  return static_cast<double>(d1 - d0) / s;
}

void zufallsdatei(const fs::path& p, std::uint64_t groesse) {
  std::ofstream aus(p, std::ios::binary);
  std::mt19937_64 z(7);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t rest = groesse; rest > 0;) {
    for (auto& w : block) w = z();
    auto n = std::min<std::uint64_t>(rest, block.size() * 8);
    aus.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    rest -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int laeufe = argc > 2 ? std::max(1, std::stoi(argv[2])) : 1;
  char muster[] = "/tmp/kv-bench-XXXXXX";
  const fs::path ordner = ::mkdtemp(muster);
  auto z = kvfake::test_ca_erzeugen(ordner / "ca");
  fs::create_directories(ordner / "srv");
  fs::create_directories(ordner / "tmp");
  std::fprintf(stderr, "writing %llu MiB ...\n", static_cast<unsigned long long>(mib));
  zufallsdatei(ordner / "srv" / kv::http::url_kodieren("/bench.bin"), mib << 20);
  zufallsdatei(ordner / "srv" / kv::http::url_kodieren("/viertel.bin"), (mib / 4) << 20);

  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  const std::string o = ordner.string();
  std::ofstream(ordner / "nginx.conf") << "daemon off;\n" << (::geteuid() == 0 ? "user root;\n" : "")
                                       << "worker_processes 4;\npid " << o << "/nginx.pid;\nerror_log " << o
                                       << "/error.log;\nevents { worker_connections 256; }\nhttp {\n access_log off;\n"
                                       << " sendfile on;\n client_body_temp_path " << o << "/tmp; proxy_temp_path " << o
                                       << "/tmp; fastcgi_temp_path " << o << "/tmp; uwsgi_temp_path " << o
                                       << "/tmp; scgi_temp_path " << o << "/tmp;\n server {\n  listen 127.0.0.1:" << port
                                       << " ssl;\n  ssl_certificate " << z.zertifikat.string() << ";\n  ssl_certificate_key "
                                       << z.schluessel.string() << ";\n  location = /api/v2/user/files { root " << o
                                       << "/srv; default_type application/octet-stream; try_files /$arg_path =404; }\n }\n}\n";
  pid_t nginx = starten({"nginx", "-c", o + "/nginx.conf", "-p", o, "-e", o + "/error.log"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::string basis = "https://127.0.0.1:" + std::to_string(port);
  ::setenv("KORVANE_DIENST_BASIS", basis.c_str(), 1);
  ::setenv("KORVANE_DIENST_CA", z.ca.string().c_str(), 1);
  const std::string url = basis + "/api/v2/user/files?path=%2Fbench.bin";
  const fs::path ziel = ordner / "ziel.bin";
  auto aria = [&](int n) {
    fs::remove(ziel);
    return extern_messen({"aria2c", "-q", "-x", std::to_string(n), "-s", std::to_string(n), "-k", "1M",
                          "--file-allocation=none", "--allow-overwrite=true", "--ca-certificate=" + z.ca.string(), "-d",
                          o, "-o", "ziel.bin", url});
  };
  auto curl = [&] {
    fs::remove(ziel);
    return extern_messen({"curl", "-s", "--cacert", z.ca.string(), "-o", ziel.string(), url});
  };
  // curl, then the file's data forced to the disk as our worker does before the rename.
  auto curl_sync = [&] {
    const auto start = Uhr::now();
    Messung m = curl();
    const int fd = ::open(ziel.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0) std::fprintf(stderr, "fdatasync of curl's file failed\n");
    if (fd >= 0) ::close(fd);
    m.wand = std::chrono::duration<double>(Uhr::now() - start).count();
    return m;
  };
  const double gib = static_cast<double>(mib) / 1024.0;
  auto zeile = [&](const char* name, const Messung& m) {
    std::printf("%-28s wall %7.2f s   cpu %7.2f s/GiB   peak rss %7.1f MiB\n", name, m.wand, m.cpu / gib, m.rss_mib);
  };
  std::vector<Messung> ours_n, curl_n, curl_sync_n;
  for (int i = 0; i < laeufe; ++i) {
    ours_n.push_back(unser_lauf(true, ziel));
    curl_n.push_back(curl());
    curl_sync_n.push_back(curl_sync());
  }
  Messung ours1 = median(ours_n), curl1 = median(curl_n), curl_sync1 = median(curl_sync_n), aria1 = aria(1);
  Messung ours_teile = unser_lauf(false, ziel), aria8 = aria(8);
  zeile("ours, one stream", ours1);
  zeile("aria2c -x1", aria1);
  zeile("curl", curl1);
  zeile("curl + fdatasync", curl_sync1);
  zeile("ours, in parts (3)", ours_teile);
  zeile("aria2c -x8", aria8);
  std::printf("ratios: wall ours1/aria1 %.2f, ours1/curl %.2f, ours1/(curl + fdatasync) %.2f (goal <= 1.10), "
              "parts/aria8 %.2f; cpu ours1/aria1 %.2f, ours1/curl %.2f, parts/aria8 %.2f\n",
              ours1.wand / aria1.wand, ours1.wand / curl1.wand, ours1.wand / curl_sync1.wand, ours_teile.wand / aria8.wand,
              ours1.cpu / aria1.cpu, ours1.cpu / curl1.cpu, ours_teile.cpu / aria8.cpu);

  // Memory independent of the size: the same runs for a quarter of the file.
  Messung klein1, klein3;
  {
    auto w = [&](bool ein_strom) {
      fs::remove(ziel);
      auto start = Uhr::now();
      pid_t pid = ::fork();
      if (pid == 0) {
        auto q = warteschlange(ein_strom, ziel, 0);
        {
          std::lock_guard lock(q->mutex);
          q->jobs[0].info.remotePath = "/viertel.bin";
        }
        kv::downloads::download_arbeiter(q, 1, {});
        ::_exit(kv::downloads::jobs_abbild(*q)[0].state == kv::downloads::JobZustand::Done ? 0 : 1);
      }
      return warten(pid, start);
    };
    klein1 = w(true);
    klein3 = w(false);
  }
  std::printf("peak rss for %llu vs %llu MiB: one stream %.1f vs %.1f MiB, in parts %.1f vs %.1f MiB\n",
              static_cast<unsigned long long>(mib / 4), static_cast<unsigned long long>(mib), klein1.rss_mib, ours1.rss_mib,
              klein3.rss_mib, ours_teile.rss_mib);

  const std::uint64_t rate = 20ull << 20;
  double gemessen = gedrosselt(ziel, rate);
  std::printf("limit %.1f MiB/s: measured %.2f MiB/s over 10 s (%+.1f %%)\n", static_cast<double>(rate) / 1048576.0,
              gemessen / 1048576.0, (gemessen / static_cast<double>(rate) - 1.0) * 100.0);

  ::kill(nginx, SIGTERM);
  ::waitpid(nginx, nullptr, 0);
  kv::runtime::Laufzeit::global().beenden();
  fs::remove_all(ordner);
  return 0;
}
