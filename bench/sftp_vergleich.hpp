#pragma once
// The frame of the SFTP comparisons: one transfer through our client beside
// "sftp -b" with one command and beside scp, run in turns; the medians of
// wall time and CPU of each, our peak resident memory growth, and the goals
// (time <= 1.1 x the faster of the two, growth <= 32 MiB).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sshd_peer.hpp"
#include "vergleich_messung.hpp"

namespace kvbench {

struct SftpVergleich {
  std::vector<std::string> sftp, scp;  // the two programs' argv
  std::function<void()> nach_den_anderen;  // after their runs, e.g. their files removed
  std::function<void()> vor_uns;           // outside the measurement, e.g. the pick
  std::function<std::string()> wir;        // our transfer; empty, or what went wrong
  std::function<std::size_t()> meldungen;  // progress messages so far
};

// The argv of "sftp -b" running the one command of the batch file, and of
// scp copying `von` to `nach` ("root@127.0.0.1:" marks the server's side),
// both signed in at the peer.
inline SftpVergleich sftp_vergleich(const kvtest::Sshd& d, const std::string& batch, const std::string& befehl,
                                    const std::string& von, const std::string& nach) {
  std::ofstream(batch) << befehl << "\n";
  SftpVergleich v{{"sftp", "-b", batch}, {"scp"}, {}, {}, {}, {}};
  for (const auto& o : kvtest::sftp_scp_optionen(d)) {
    v.sftp.push_back(o);
    v.scp.push_back(o);
  }
  v.sftp.push_back("root@127.0.0.1");
  v.scp.push_back(von);
  v.scp.push_back(nach);
  return v;
}

// 0, or 1 when our transfer failed.
inline int sftp_vergleich_laufen(const SftpVergleich& v, int laeufe) {
  std::vector<double> wir_t, wir_cpu, sftp_t, sftp_cpu, scp_t, scp_cpu;
  long zuwachs_kib = 0;
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    const Messung s = programm(v.sftp);
    sftp_t.push_back(s.sekunden), sftp_cpu.push_back(s.cpu);
    const Messung c = programm(v.scp);
    scp_t.push_back(c.sekunden), scp_cpu.push_back(c.cpu);
    if (v.nach_den_anderen) v.nach_den_anderen();

    if (v.vor_uns) v.vor_uns();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long vorher = spitze_kib(::getpid());
    const double cpu_vorher = cpu_sekunden(::getpid());
    const auto start = std::chrono::steady_clock::now();
    const std::string fehler = v.wir();
    wir_t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    wir_cpu.push_back(cpu_sekunden(::getpid()) - cpu_vorher);
    zuwachs_kib = std::max(zuwachs_kib, spitze_kib(::getpid()) - vorher);
    if (!fehler.empty()) {
      std::cerr << "our transfer failed: " << fehler << "\n";
      return 1;
    }
  }
  const double wir = median_von(wir_t), s = median_von(sftp_t), c = median_von(scp_t);
  std::printf("  %-10s %8.2f s  CPU %7.2f s  peak growth %6.1f MiB  (%zu progress messages)\n", "korvane", wir,
              median_von(wir_cpu), zuwachs_kib / 1024.0, v.meldungen ? v.meldungen() : 0);
  std::printf("  %-10s %8.2f s  CPU %7.2f s\n", "sftp -b", s, median_von(sftp_cpu));
  std::printf("  %-10s %8.2f s  CPU %7.2f s\n", "scp", c, median_von(scp_cpu));
  std::printf("time %.2f x the faster (goal <= 1.1: %s), growth %.1f MiB (goal <= 32: %s)\n", wir / std::min(s, c),
              wir <= 1.1 * std::min(s, c) ? "met" : "missed", zuwachs_kib / 1024.0,
              zuwachs_kib <= 32 * 1024 ? "met" : "missed");
  return 0;
}

}  // namespace kvbench
