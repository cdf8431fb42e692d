#pragma once
// Measuring the programs a comparison runs beside ours: wall time, CPU time
// and peak resident memory of a child run to its end, or of a running one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kvbench {

struct Messung {
  double sekunden = 0;
  double cpu = 0;
  long spitze_kib = 0;
};

// The start of the Python side of the mail benchmarks (argv: port, CA file, user, password):
// the peak-memory probe with its high-water mark reset to the current size, the clock
// (t) and the CPU clock (c) started, and an imaplib connection over TLS logged in as `m`.
inline constexpr const char* IMAPLIB_ANMELDEN =
    "import imaplib,ssl,sys,time\n"
    "def hwm():\n"
    " for z in open('/proc/self/status'):\n"
    "  if z.startswith('VmHWM:'): return int(z.split()[1])\n"
    "k=ssl.create_default_context(cafile=sys.argv[2])\n"
    "open('/proc/self/clear_refs','w').write('5')\n"
    "vorher=hwm()\n"
    "t=time.perf_counter()\n"
    "c=time.process_time()\n"
    "m=imaplib.IMAP4_SSL('127.0.0.1',int(sys.argv[1]),ssl_context=k)\n"
    "m.login(sys.argv[3],sys.argv[4])\n";

inline double cpu_sekunden(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string feld;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> feld; ++i) {
    if (i == 14) utime = std::stoul(feld);
    if (i == 15) stime = std::stoul(feld);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline long spitze_kib(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/status");
  for (std::string z; std::getline(in, z);)
    if (z.starts_with("VmHWM:")) return std::stol(z.substr(6));
  return 0;
}

// Runs a program to its end: wall time, CPU and peak memory from wait4.
inline Messung programm(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t p = fork();
  if (p == 0) {
    std::freopen("/dev/null", "w", stdout);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage r{};
  wait4(p, &status, 0, &r);
  Messung m;
  m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  m.spitze_kib = r.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << args[0] << " failed\n";
  return m;
}

// The median of some values (the mean of the middle two for an even count).
inline double median_von(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The machine's load average over the last minute, as /proc/loadavg says.
inline double last_jetzt() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

inline void zeile(const char* wer, const Messung& m) {
  std::printf("  %-10s %8.2f s  CPU %7.2f s  peak %8.1f MiB\n", wer, m.sekunden, m.cpu, m.spitze_kib / 1024.0);
}

// A file of `groesse` pseudo-random bytes (xorshift), which no link compresses;
// files of different `saat` share no block, so no deduplication joins them.
inline void zufallsdatei_schreiben(const std::string& pfad, std::uint64_t groesse, std::uint64_t saat = 0) {
  std::ofstream out(pfad, std::ios::binary);
  std::string block(1 << 20, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ (saat * 0xbf58476d1ce4e5b9ull);
  if (x == 0) x = 1;
  for (std::uint64_t geschrieben = 0; geschrieben < groesse; geschrieben += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block.data() + i, &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), groesse - geschrieben)));
  }
}

}  // namespace kvbench
