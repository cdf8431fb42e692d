// ssh_tunnel_vergleich [MiB] [runs]   (run by hand: build/release/bench/ssh_tunnel_vergleich 1024 3)
// One loopback sshd, python's (threading) web server on the server's side as the target,
// and curl as the local client: a download of one large file, then 200 small
// pages fetched at once (curl --parallel), each through our tunnel (the
// application signed in at the fake service, connected, the tunnel opened
// by its command) and through "ssh -L" to the same target. Prints the median
// wall time of each and the CPU the forwarding side spent; goals: the
// download <= 1.3 x, the parallel pages <= 1.5 x the time of "ssh -L".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "basis/sprache.hpp"
#include "dienst_hilfen.hpp"
#include "sshd_peer.hpp"
#include "testing/hilfen.hpp"
#include "tunnel_hilfen.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kvbench::Messung;

constexpr int PARALLEL = 200;

std::vector<std::string> ssh_optionen(const kvtest::Sshd& d) {
  return {"-q", "-i", d.client_schluessel().string(), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-p", std::to_string(d.port())};
}

std::vector<std::string> curl_laden(int port) {
  return {"curl", "-sSf", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/gross.bin"};
}

std::vector<std::string> curl_parallel(int port) {
  std::vector<std::string> a{"curl", "-sSf", "--no-progress-meter", "-Z", "--parallel-max", std::to_string(PARALLEL)};
  for (int i = 0; i < PARALLEL; ++i) {
    a.insert(a.end(), {"-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/klein.html?" + std::to_string(i)});
  }
  return a;
}

// A run of curl and the CPU the forwarding process spent meanwhile.
struct Lauf {
  double sekunden = 0, cpu = 0;
};
Lauf messen(const char* was, const std::vector<std::string>& curl, pid_t weiterleiter) {
  std::fprintf(stderr, "%s:\n", was);  // a failed curl names itself below
  const double vorher = kvbench::cpu_sekunden(weiterleiter);
  const Messung m = kvbench::programm(curl);
  return {m.sekunden, kvbench::cpu_sekunden(weiterleiter) - vorher};
}

void ausgeben(const char* was, const std::vector<Lauf>& wir, const std::vector<Lauf>& ssh, double ziel) {
  std::vector<double> wt, wc, st, sc;
  for (const auto& l : wir) wt.push_back(l.sekunden), wc.push_back(l.cpu);
  for (const auto& l : ssh) st.push_back(l.sekunden), sc.push_back(l.cpu);
  const double w = kvbench::median_von(wt), s = kvbench::median_von(st);
  std::printf("%s\n  %-10s %8.3f s  forwarding CPU %7.3f s\n  %-10s %8.3f s  forwarding CPU %7.3f s\n", was, "korvane", w,
              kvbench::median_von(wc), "ssh -L", s, kvbench::median_von(sc));
  std::printf("  %.2f x ssh -L (goal <= %.1f: %s)\n", w / s, ziel, w <= ziel * s ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int laeufe = argc > 2 ? std::stoi(argv[2]) : 3;
  kvtest::Umfeld u(false);
  kvtest::Sshd sshd(u.ordner.pfad() / "sshd");
  const fs::path seiten = u.ordner.pfad() / "seiten";
  fs::create_directories(seiten);
  {
    std::ofstream(seiten / "gross.bin", std::ios::binary);
    fs::resize_file(seiten / "gross.bin", mib << 20);  // sparse: the disk stays out of the measurement
    std::ofstream(seiten / "klein.html") << std::string(4096, 'k');
  }
  kvtest::HttpZiel ziel(seiten, true);

  // Our side: the application signed in, connected by key (host key trusted
  // beforehand), the tunnel opened on a port the system picks.
  u.dienst.nutzer_anlegen("anna", {.passwort = "pw", .ssh_recht = R"({"erlaubt":true})"});
  for (const auto& [name, wert] : u.umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
  kv::testing::HeadlessAnwendung a(u.ordner.pfad() / "daten");
  kv::sprache_einstellen("de");
  auto rufen = [&](const std::string& befehl, Json args) {
    return kv::testing::HeadlessAnwendung::wert(a.rufen(befehl, std::move(args)));
  };
  if (rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", false}}) != Json(nullptr)) return 1;
  {
    const fs::path kh = u.ordner.pfad() / "daten" / "ssh" / "known_hosts";
    fs::create_directories(kh.parent_path());
    std::ifstream pub(sshd.host_schluessel().string() + ".pub");
    std::string typ, b64;
    pub >> typ >> b64;
    std::ofstream(kh) << "[127.0.0.1]:" << sshd.port() << " " << typ << " " << b64 << "\n";
  }
  const Json verbunden =
      rufen("ssh_verbinden", {{"id", "messung-1"}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"benutzer", "root"},
                              {"schluesselDatei", sshd.client_schluessel().string()}, {"cols", 80}, {"rows", 24},
                              {"kanal", {{"channel", 1}}}});
  if (verbunden != Json(nullptr)) {
    std::cerr << "connect: " << verbunden << "\n";
    return 1;
  }
  const Json tunnel = rufen("ssh_tunnel_oeffnen", {{"id", "messung-1"}, {"zielPort", ziel.port()}, {"lokalPort", nullptr}});
  if (!tunnel.is_object()) {
    std::cerr << "tunnel: " << tunnel << "\n";
    return 1;
  }
  const int unser_port = tunnel.at("lokalPort").get<int>();

  // "ssh -L" to the same target.
  const int ssh_port = kv::testing::freier_port();
  std::vector<std::string> ssh{"ssh", "-N", "-L", std::to_string(ssh_port) + ":127.0.0.1:" + std::to_string(ziel.port())};
  for (const auto& o : ssh_optionen(sshd)) ssh.push_back(o);
  ssh.push_back("root@127.0.0.1");
  kvtest::Kind ssh_l(ssh, {}, false);
  for (int i = 0; i < 200 && !kvtest::port_offen(ssh_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!kvtest::port_offen(ssh_port)) {
    std::cerr << "ssh -L did not listen\n";
    return 1;
  }

  std::printf("HTTP through a tunnel to python's web server behind sshd on loopback (%llu MiB, %d runs, load %.1f)\n",
              static_cast<unsigned long long>(mib), laeufe, kvbench::last_jetzt());
  std::vector<Lauf> wir_laden, ssh_laden, wir_parallel, ssh_parallel;
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    ssh_laden.push_back(messen("download, ssh -L", curl_laden(ssh_port), ssh_l.pid()));
    wir_laden.push_back(messen("download, korvane", curl_laden(unser_port), ::getpid()));
    ssh_parallel.push_back(messen("parallel pages, ssh -L", curl_parallel(ssh_port), ssh_l.pid()));
    wir_parallel.push_back(messen("parallel pages, korvane", curl_parallel(unser_port), ::getpid()));
  }
  ausgeben(("download of " + std::to_string(mib) + " MiB").c_str(), wir_laden, ssh_laden, 1.3);
  ausgeben((std::to_string(PARALLEL) + " small pages at once").c_str(), wir_parallel, ssh_parallel, 1.5);
  const Json liste = rufen("ssh_tunnel_liste", {{"id", "messung-1"}});
  std::printf("our tunnel counted %s calls, %s failed\n", liste.at(0).at("aufrufe").dump().c_str(),
              liste.at(0).at("fehler").dump().c_str());

  ::kill(ssh_l.pid(), SIGTERM);
  rufen("ssh_trennen", {{"id", "messung-1"}});
  return 0;
}
