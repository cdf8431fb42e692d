// sftp_hochladen_vergleich [MiB] [runs]   (run by hand: build/release/bench/sftp_hochladen_vergleich 1024 3)
// One file uploaded to a local sshd (OpenSSH's sftp-server) through our SFTP
// client and the upload command's body (pick, temporary sibling, rename,
// progress messages), beside "sftp -b" with one put and beside scp, both
// signed in with the same key. Prints the median wall time and CPU of each,
// and the peak resident memory growth of our process during the upload;
// goals: time <= 1.1 x the faster of the two, growth <= 32 MiB.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/ssh_sftp_befehle.hpp"
#include "framework/headless.hpp"
#include "ssh/sftp_kanal.hpp"
#include "sshd_peer.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kvbench::Messung;

// Counts the progress messages; the page side of a real window does more.
class ZaehlKanal final : public kv::framework::Seitenkanal {
 public:
  bool senden(std::string json_text) override {
    ++meldungen;
    bytes += json_text.size();
    return true;
  }
  std::size_t meldungen = 0, bytes = 0;
};

void quelle_schreiben(const fs::path& p, std::uint64_t groesse) {
  std::ofstream out(p, std::ios::binary);
  std::string block(1 << 20, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t geschrieben = 0; geschrieben < groesse; geschrieben += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block.data() + i, &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), groesse - geschrieben)));
  }
}

std::vector<std::string> ssh_optionen(const kvtest::Sshd& d) {
  return {"-q", "-i", d.client_schluessel().string(), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "BatchMode=yes", "-P", std::to_string(d.port())};
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int laeufe = argc > 2 ? std::stoi(argv[2]) : 3;
  kv::testing::TempOrdner tmp;
  kvtest::Sshd sshd(tmp.pfad() / "sshd");
  const fs::path quelle = tmp.pfad() / "quelle.bin", ziel = tmp.pfad() / "ziel";
  fs::create_directories(ziel);
  quelle_schreiben(quelle, mib << 20);
  const std::uint64_t groesse = fs::file_size(quelle);

  auto sitzung = kvtest::sshd_sitzung(sshd);
  if (!sitzung) return 1;
  auto client = kv::ssh::sftp_oeffnen(sitzung.get(), std::chrono::seconds(30));
  if (!client) {
    std::cerr << "sftp: " << client.error().text << "\n";
    return 1;
  }
  kv::framework::HeadlessApp app(tmp.pfad() / "daten");
  auto kanal = std::make_shared<ZaehlKanal>();
  std::printf("SFTP upload of %llu MiB to sshd on loopback (our cipher %s, write limit %llu, load %.1f)\n",
              static_cast<unsigned long long>(mib), ssh_get_cipher_out(sitzung.get()),
              static_cast<unsigned long long>((*client)->grenzen().schreiben), kvbench::last_jetzt());

  const std::string batch = (tmp.pfad() / "batch").string();
  std::ofstream(batch) << "put " << quelle.string() << " " << (ziel / "sftp.bin").string() << "\n";
  std::vector<std::string> sftp{"sftp", "-b", batch};
  std::vector<std::string> scp{"scp"};
  for (const auto& o : ssh_optionen(sshd)) {
    sftp.push_back(o);
    scp.push_back(o);
  }
  sftp.push_back("root@127.0.0.1");
  scp.push_back(quelle.string());
  scp.push_back("root@127.0.0.1:" + (ziel / "scp.bin").string());

  std::vector<double> wir_t, wir_cpu, sftp_t, sftp_cpu, scp_t, scp_cpu;
  long zuwachs_kib = 0;
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    const Messung s = kvbench::programm(sftp);
    sftp_t.push_back(s.sekunden), sftp_cpu.push_back(s.cpu);
    fs::remove(ziel / "sftp.bin");
    const Messung c = kvbench::programm(scp);
    scp_t.push_back(c.sekunden), scp_cpu.push_back(c.cpu);
    fs::remove(ziel / "scp.bin");

    app.oeffnungspfad_merken(quelle);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long vorher = kvbench::spitze_kib(::getpid());
    const double cpu_vorher = kvbench::cpu_sekunden(::getpid());
    const auto start = Uhr::now();
    auto r = kv::app::sftp_hochladen_ausfuehren(app, **client, kanal, quelle.string(), ziel.string(), true);
    wir_t.push_back(std::chrono::duration<double>(Uhr::now() - start).count());
    wir_cpu.push_back(kvbench::cpu_sekunden(::getpid()) - cpu_vorher);
    zuwachs_kib = std::max(zuwachs_kib, kvbench::spitze_kib(::getpid()) - vorher);
    if (!r || fs::file_size(ziel / "quelle.bin") != groesse) {
      std::cerr << "our upload failed: " << (r ? "wrong size" : r.error().text) << "\n";
      return 1;
    }
    fs::remove(ziel / "quelle.bin");
  }
  const double wir = kvbench::median_von(wir_t), s = kvbench::median_von(sftp_t), c = kvbench::median_von(scp_t);
  std::printf("  %-10s %8.2f s  CPU %7.2f s  peak growth %6.1f MiB  (%zu progress messages)\n", "korvane", wir,
              kvbench::median_von(wir_cpu), zuwachs_kib / 1024.0, kanal->meldungen);
  std::printf("  %-10s %8.2f s  CPU %7.2f s\n", "sftp -b", s, kvbench::median_von(sftp_cpu));
  std::printf("  %-10s %8.2f s  CPU %7.2f s\n", "scp", c, kvbench::median_von(scp_cpu));
  const double ziel_zeit = 1.1 * std::min(s, c);
  std::printf("time %.2f x the faster (goal <= 1.1: %s), growth %.1f MiB (goal <= 32: %s)\n", wir / std::min(s, c),
              wir <= ziel_zeit ? "met" : "missed", zuwachs_kib / 1024.0, zuwachs_kib <= 32 * 1024 ? "met" : "missed");
  return 0;
}
