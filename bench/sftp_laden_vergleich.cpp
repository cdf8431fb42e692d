// sftp_laden_vergleich [MiB] [runs]   (run by hand: build/release/bench/sftp_laden_vergleich 1024 1)
// One file downloaded from a local sshd (OpenSSH's sftp-server) through the
// download command's body on a terminal session's SFTP client (the session's
// connection thread, the save-dialog pick, the part file, its sync and
// rename, progress messages), beside "sftp -b" with one get and beside scp,
// both signed in with the same key. Prints the median wall time and CPU of
// each, and the peak resident memory growth of our process during the
// download; goals: time <= 1.1 x the faster of the two, growth <= 32 MiB.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/ssh_sftp_befehle.hpp"
#include "framework/headless.hpp"
#include "ssh/sitzung.hpp"
#include "sshd_peer.hpp"
#include "sftp_vergleich.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

// Counts what reaches the page: the session's messages and the progress.
class ZaehlKanal final : public kv::framework::Seitenkanal {
 public:
  bool senden(std::string json_text) override {
    if (json_text.starts_with(R"({"art":"uebertragung")")) ++meldungen;
    return true;
  }
  std::size_t meldungen = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int laeufe = argc > 2 ? std::stoi(argv[2]) : 1;
  kv::testing::TempOrdner tmp;
  kvtest::Sshd sshd(tmp.pfad() / "sshd");
  const fs::path quelle = tmp.pfad() / "quelle.bin", ziel = tmp.pfad() / "ziel";
  fs::create_directories(ziel);
  kvbench::zufallsdatei_schreiben(quelle.string(), mib << 20);
  const std::uint64_t groesse = fs::file_size(quelle);

  auto zustand = std::make_shared<kv::ssh::SshZustand>();
  zustand->known_hosts_pfad = tmp.pfad() / "known_hosts";
  std::ofstream(zustand->known_hosts_pfad) << kvtest::known_hosts_zeile(sshd.port(), sshd.host_schluessel().string() + ".pub");
  kv::ssh::SshVerbindungsdaten d;
  d.host = "127.0.0.1";
  d.benutzer = "root";
  d.schluesselDatei = sshd.client_schluessel().string();
  d.port = static_cast<std::uint16_t>(sshd.port());
  auto kanal = std::make_shared<ZaehlKanal>();
  if (auto r = kv::ssh::ssh_sitzung_aufbauen(zustand, "bench-laden", d, {}, kanal, 80, 24); !r) {
    std::fprintf(stderr, "connect: %s\n", r.error().text.c_str());
    return 1;
  }
  auto sitzung = kv::ssh::sftp_sitzung(*zustand, "bench-laden");
  if (!sitzung) {
    std::fprintf(stderr, "sftp: %s\n", sitzung.error().text.c_str());
    return 1;
  }
  auto& client = *sitzung->second;
  kv::framework::HeadlessApp app(tmp.pfad() / "daten");
  std::printf("SFTP download of %llu MiB from sshd on loopback (read limit %llu, load %.1f)\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(client.grenzen().lesen),
              kvbench::last_jetzt());

  const std::string unser_ziel = (ziel / "wir.bin").string();
  kvbench::SftpVergleich v = kvbench::sftp_vergleich(sshd, (tmp.pfad() / "batch").string(),
                                                      "get " + quelle.string() + " " + (ziel / "sftp.bin").string(),
                                                      "root@127.0.0.1:" + quelle.string(), (ziel / "scp.bin").string());
  v.nach_den_anderen = [&] {
    for (const char* name : {"sftp.bin", "scp.bin"}) {
      std::error_code ec;
      if (fs::file_size(ziel / name, ec) != groesse) std::cerr << name << " has the wrong size\n";
      fs::remove(ziel / name);
    }
  };
  v.vor_uns = [&] { app.speicherpfad_merken(unser_ziel); };
  v.wir = [&]() -> std::string {
    auto r = kv::app::sftp_laden_ausfuehren(app, client, kanal, quelle.string(), unser_ziel);
    if (!r || fs::file_size(unser_ziel) != groesse) return r ? "wrong size" : r.error().text;
    fs::remove(unser_ziel);
    return {};
  };
  v.meldungen = [&] { return kanal->meldungen; };
  const int ergebnis = kvbench::sftp_vergleich_laufen(v, laeufe);
  kv::ssh::ssh_alle_beenden(*zustand);
  return ergebnis;
}
