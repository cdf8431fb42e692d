// integ_sichern_vergleich [entries, default 10000]
// One capture of an integration window's session (200 cookies, 1 MiB of page
// storage) into a local vault file with that many entries, until the vault
// is saved, against `keepassxc-cli attachment-import` of a file of the
// record's size into the same entry of the same vault. One run each; prints
// the times, their ratio, and our memory growth against the record's size:
// what the process keeps, its peak, the part of building the record, and for
// reference the peak of saving the same vault unchanged.
// Needs keepassxc-cli.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "integrationen/geheimnis.hpp"
#include "integrationen/sitzung.hpp"
#include "testing/hilfen.hpp"
#include "tresor/dienste_integ.hpp"
#include "tresor/speichern.hpp"
#include "tresor/tresor_datei.hpp"
#include "tresor_bench_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvbench;
namespace ki = kv::integrationen;

long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long gesamt = 0, resident = 0;
  statm >> gesamt >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident size since the last reset.
long spitze_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string zeile; std::getline(status, zeile);)
    if (zeile.starts_with("VmHWM:")) return std::atol(zeile.c_str() + 6);
  return 0;
}
void spitze_zuruecksetzen() { std::ofstream("/proc/self/clear_refs") << "5"; }

kv::tresor::TresorOffen oeffnen(const fs::path& datei, const kv::tresor::TresorSchluessel& schluessel) {
  std::ifstream ein(datei, std::ios::binary);
  const std::string roh((std::istreambuf_iterator<char>(ein)), {});
  kv::tresor::TresorOffen z;
  z.db = *kv::tresor::tresor_oeffnen_blockierend(kdbx::Bytes(roh.begin(), roh.end()), schluessel);
  z.schluessel = schluessel;
  return z;
}

ki::Manifest manifest() {
  ki::Manifest m;
  m.id = "wolke";
  m.name = "Wolke";
  m.origins = {"https://nc.example.org"};
  m.auth = ki::SessionKonfig{.login_url = "https://nc.example.org/login"};
  m.webview.start_url = "https://nc.example.org/";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const long eintraege = argc > 1 ? std::stol(argv[1]) : 10000;
  kv::testing::TempOrdner ordner;
  kv::tresor::TresorSchluessel schluessel;
  schluessel.master.assign(kMaster);
  const fs::path datei = ordner.pfad() / "gross.kdbx";
  {
    auto bytes = kv::tresor::tresor_serialisieren(gross(eintraege), schluessel);
    if (!bytes) return 1;
    std::ofstream(datei, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
  }

  // 200 cookies of 1,200 bytes each and one page's storage of just under 1 MiB.
  std::vector<kv::framework::WebCookie> cookies;
  for (int i = 0; i < 200; ++i)
    cookies.push_back({.name = "c" + std::to_string(i), .value = std::string(1200, 'v'), .domain = "nc.example.org", .path = "/"});
  ki::SpeicherEintrag seite{"https://nc.example.org", {{"daten", std::string(1048576 - 100, 's')}}, {}};
  const std::string antwort = nlohmann::json(ki::speicher_eintrag_schreiben(seite).value_or("")).dump();
  const fs::path groesse_datei = ordner.pfad() / "groesse";

  Messung wir;
  {
    const pid_t pid = ::fork();
    if (pid == 0) {
      kv::tresor::TresorHalter h;
      h.datenordner = ordner.pfad() / "daten";
      h.ort = datei;
      h.zustand = oeffnen(datei, schluessel);
      const auto m = manifest();
      const long vorher = rss_kib();
      spitze_zuruecksetzen();
      const auto start = Uhr::now();
      auto r = ki::sitzung_bilden(m, cookies, antwort, std::nullopt, std::nullopt, ki::unix_zeit_jetzt());
      if (!r) ::_exit(3);
      const std::size_t groesse = r->first.size();
      const long gebaut = spitze_kib() - vorher;
      auto w = kv::tresor::integ_eintrag_schreiben(
          h, {.id = m.id, .treiber = "session", .titel = m.name, .geheimnis = kdbx::SecretString(std::move(r->first)),
              .zuletzt = ki::unix_zeit_jetzt()});
      const double sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
      const long nachher = rss_kib(), spitze = spitze_kib() - vorher;
      auto mal = [&](long kib) { return static_cast<double>(kib) * 1024.0 / static_cast<double>(groesse); };
      std::printf("ours (capture and save): %.3f s, record %zu bytes, memory growth %ld KiB (%.2f x the record), "
                  "peak %ld KiB (%.2f x), peak of building the record %ld KiB (%.2f x)\n",
                  sekunden, groesse, nachher - vorher, mal(nachher - vorher), spitze, mal(spitze), gebaut, mal(gebaut));
      std::ofstream(groesse_datei) << groesse << ' ' << sekunden;
      std::fflush(stdout);
      ::_exit(w ? 0 : 4);
    }
    wir = warten(pid, Uhr::now());
  }
  {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto z = oeffnen(datei, schluessel);
      const long vorher = rss_kib();
      spitze_zuruecksetzen();
      auto bytes = kv::tresor::tresor_serialisieren(z.db, schluessel);
      std::printf("the same vault saved unchanged: peak %ld KiB\n", spitze_kib() - vorher);
      std::fflush(stdout);
      ::_exit(bytes ? 0 : 5);
    }
    (void)warten(pid, Uhr::now());
  }
  std::size_t groesse = 0;
  double sekunden = 0;
  std::ifstream(groesse_datei) >> groesse >> sekunden;
  const fs::path anhang = ordner.pfad() / "anhang.bin";
  std::ofstream(anhang, std::ios::binary) << std::string(groesse, 'a');
  const Messung kx =
      keepassxc({"attachment-import", "-q", datei.string(), "Integrationen/Wolke", "sitzung", anhang.string()});
  std::printf("keepassxc-cli attachment-import (open and save): %.3f s, status %d\n", kx.sekunden, kx.status);
  std::printf("time ours / keepassxc-cli: %.2f (ours %s)\n", sekunden / kx.sekunden, wir.status == 0 ? "ok" : "failed");
  return wir.status == 0 && kx.status == 0 ? 0 : 1;
}
