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
#include "sftp_vergleich.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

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

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int laeufe = argc > 2 ? std::stoi(argv[2]) : 3;
  kv::testing::TempOrdner tmp;
  kvtest::Sshd sshd(tmp.pfad() / "sshd");
  const fs::path quelle = tmp.pfad() / "quelle.bin", ziel = tmp.pfad() / "ziel";
  fs::create_directories(ziel);
  kvbench::zufallsdatei_schreiben(quelle.string(), mib << 20);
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

  kvbench::SftpVergleich v = kvbench::sftp_vergleich(sshd, (tmp.pfad() / "batch").string(),
                                                      "put " + quelle.string() + " " + (ziel / "sftp.bin").string(),
                                                      quelle.string(), "root@127.0.0.1:" + (ziel / "scp.bin").string());
  v.nach_den_anderen = [&] {
    fs::remove(ziel / "sftp.bin");
    fs::remove(ziel / "scp.bin");
  };
  v.vor_uns = [&] { app.oeffnungspfad_merken(quelle); };
  v.wir = [&]() -> std::string {
    auto r = kv::app::sftp_hochladen_ausfuehren(app, **client, kanal, quelle.string(), ziel.string(), true);
    if (!r || fs::file_size(ziel / "quelle.bin") != groesse) return r ? "wrong size" : r.error().text;
    fs::remove(ziel / "quelle.bin");
    return {};
  };
  v.meldungen = [&] { return kanal->meldungen; };
  return kvbench::sftp_vergleich_laufen(v, laeufe);
}
