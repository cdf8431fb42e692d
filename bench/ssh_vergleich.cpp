// ssh_vergleich [MiB] [runs]   (run by hand: build/release/bench/ssh_vergleich 100 3)
// "cat" of a file through a terminal session to loopback sshd: our session
// with every "daten" message decoded, beside "ssh -tt" running the same cat
// into /dev/null. Wall time of each (the median of the runs), and how much
// our process's peak resident memory grew.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "ssh/sitzung.hpp"
#include "sshd_peer.hpp"
#include "util/base64.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

// Decodes each "daten" message as the page would, counting the bytes.
class ZaehlKanal final : public kv::framework::Seitenkanal {
 public:
  bool senden(std::string text) override {
    // The page's JSON.parse stands in as the fixed frame of the message.
    constexpr std::string_view vorne = R"({"art":"daten","b64":")", hinten = R"("})";
    if (text.starts_with(vorne) && text.ends_with(hinten)) {
      auto b = kv::base64::streng_lesen(std::string_view(text).substr(vorne.size(), text.size() - vorne.size() - hinten.size()));
      bytes += b ? b->size() : 0;
      ++nachrichten;
    } else if (nlohmann::json::parse(text).at("art") == "ende") {
      std::lock_guard lock(m);
      ende = true;
      cv.notify_all();
    }
    return true;
  }
  bool warten(std::chrono::seconds frist) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, frist, [&] { return ende; });
  }
  std::atomic<std::uint64_t> bytes{0}, nachrichten{0};
  std::mutex m;
  std::condition_variable cv;
  bool ende = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : 100;
  const int laeufe = argc > 2 ? std::atoi(argv[2]) : 3;
  kv::testing::TempOrdner tmp;
  kvtest::Sshd sshd(tmp.pfad() / "sshd");
  const fs::path datei = tmp.pfad() / "inhalt.txt";
  {
    // Printable lines, as a terminal shows them.
    std::ofstream out(datei, std::ios::binary);
    std::mt19937 zufall(7);
    std::string zeile(99, 'x');
    for (long i = 0; i < mib * 1024L * 1024L / 100; ++i) {
      for (auto& c : zeile) c = static_cast<char>('a' + zufall() % 26);
      out << zeile << '\n';
    }
  }
  std::ifstream pub(sshd.host_schluessel().string() + ".pub");
  std::string typ, schluessel;
  pub >> typ >> schluessel;
  auto zustand = std::make_shared<kv::ssh::SshZustand>();
  zustand->known_hosts_pfad = tmp.pfad() / "known_hosts";
  std::ofstream(zustand->known_hosts_pfad) << "[127.0.0.1]:" << sshd.port() << " " << typ << " " << schluessel << "\n";

  std::vector<double> ssh_zeiten, unsere;
  const long vorher = kvbench::spitze_kib(::getpid());
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    auto m = kvbench::programm({"ssh", "-tt", "-q", "-i", sshd.client_schluessel().string(), "-p",
                                std::to_string(sshd.port()), "-o", "StrictHostKeyChecking=no", "-o",
                                "UserKnownHostsFile=/dev/null", "root@127.0.0.1", "cat", datei.string()});
    ssh_zeiten.push_back(m.sekunden);

    auto kanal = std::make_shared<ZaehlKanal>();
    kv::ssh::SshVerbindungsdaten d;
    d.host = "127.0.0.1";
    d.benutzer = "root";
    d.schluesselDatei = sshd.client_schluessel().string();
    d.port = static_cast<std::uint16_t>(sshd.port());
    const auto start = Uhr::now();
    if (auto r = kv::ssh::ssh_sitzung_aufbauen(zustand, "bench-cat", d, {}, kanal, 80, 24); !r) {
      std::fprintf(stderr, "connect: %s\n", r.error().text.c_str());
      return 1;
    }
    (void)kv::ssh::ssh_eingabe(*zustand, "bench-cat", "exec cat " + datei.string() + "\n");
    if (!kanal->warten(std::chrono::seconds(600))) {
      std::fprintf(stderr, "no end\n");
      return 1;
    }
    unsere.push_back(std::chrono::duration<double>(Uhr::now() - start).count());
    std::printf("run %d: ssh -tt %.2f s, ours %.2f s (%llu bytes in %llu messages)\n", lauf + 1, ssh_zeiten.back(),
                unsere.back(), static_cast<unsigned long long>(kanal->bytes.load()),
                static_cast<unsigned long long>(kanal->nachrichten.load()));
  }
  const double a = kvbench::median_von(ssh_zeiten), b = kvbench::median_von(unsere);
  std::printf("cat of %d MiB: ssh -tt %.2f s, ours %.2f s (%.2fx); peak memory grew by %.1f MiB\n", mib, a, b, b / a,
              (kvbench::spitze_kib(::getpid()) - vorher) / 1024.0);
  return 0;
}
