// tresor_pruefen_vergleich [entries, default 10000] [backups, default 10]
// The check search over an open vault of that many entries and that many
// backups of it on the fake service, against `keepassxc-cli search` over the
// vault file and the backup files in turn. Each side runs in a child process;
// prints wall time and peak memory, and our peak memory with a third of the
// backups (flat means independent of their number). Needs keepassxc-cli.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/sitzung.hpp"
#include "fake_dienst.hpp"
#include "testing/hilfen.hpp"
#include "tresor/pruefen.hpp"
#include "tresor/sicherungen.hpp"
#include "tresor/tresor_dienst_sitzung.hpp"
#include "tresor_bench_hilfen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvbench;

Messung wir(const kdbx::Database& db, const kv::tresor::TresorSchluessel& s, const fs::path& daten) {
  const auto start = Uhr::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto halter_ = halter(daten);
    kv::tresor::TresorHalter& h = *halter_;
    kv::tresor::TresorOffen z;
    z.db = db;
    z.schluessel = s;
    h.zustand = std::move(z);
    auto r = kv::tresor::tresor_pruefen(h, "eintrag 12", [](const nlohmann::ordered_json&) {});
    ::_exit(r ? 0 : 3);
  }
  return warten(pid, start);
}

Messung alle_durchsuchen(const std::vector<fs::path>& dateien) {
  Messung summe;
  for (const auto& d : dateien) {
    const Messung m = keepassxc({"search", "-q", d.string(), "eintrag 12"});
    summe.sekunden += m.sekunden;
    summe.spitze_kib = std::max(summe.spitze_kib, m.spitze_kib);
    summe.status = m.status;
  }
  return summe;
}

}  // namespace

int main(int argc, char** argv) {
  const long eintraege = argc > 1 ? std::stol(argv[1]) : 10000;
  const int sicherungen = argc > 2 ? std::stoi(argv[2]) : 10;
  kv::testing::TempOrdner ordner;
  Dienst dienst_(ordner.pfad());
  auto& fake = dienst_.fake;

  kv::tresor::TresorSchluessel s;
  s.master.assign(kMaster);
  const kdbx::Database db = gross(eintraege);
  std::vector<fs::path> dateien;
  auto ablegen = [&](const std::string& name, bool auf_server) {
    auto bytes = kv::tresor::tresor_serialisieren(db, s);
    const fs::path p = ordner.pfad() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                             static_cast<std::streamsize>(bytes->size()));
    dateien.push_back(p);
    if (auf_server)
      fake.baum().datei(std::string(kv::tresor::kSicherungsOrdner) + "/" + name, std::string(bytes->begin(), bytes->end()));
  };
  ablegen("vault.kdbx", false);
  const auto t0 = kv::tresor::lokal_jetzt();
  for (int i = 0; i < sicherungen; ++i) ablegen(kv::tresor::sicherung_dateiname(t0 - std::chrono::hours(i + 1), ""), true);

  const Messung unsere = wir(db, s, ordner.pfad() / "daten");
  const Messung kx = alle_durchsuchen(dateien);
  std::printf("ours, vault and %d backups:    %.3f s, peak %ld KiB, status %d\n", sicherungen, unsere.sekunden,
              unsere.spitze_kib, unsere.status);
  std::printf("keepassxc-cli search, %zu files: %.3f s, peak %ld KiB (largest run), status %d\n", dateien.size(),
              kx.sekunden, kx.spitze_kib, kx.status);
  std::printf("time ours / keepassxc-cli: %.2f\n", unsere.sekunden / kx.sekunden);
  // Memory flat in the number of backups: the same search with a third of them.
  auto sitzung = kv::api::sitzung_bauen();
  (*sitzung)->daten = kv::api::SitzungsDaten{"anna", kv::Geheim("pw"), {}, {}, false};
  kv::tresor::SitzungsTresorDienst dienst(*sitzung);
  for (int i = sicherungen / 3; i < sicherungen; ++i)
    (void)dienst.loeschen(kv::tresor::kSicherungsOrdner, dateien[static_cast<std::size_t>(i + 1)].filename().string());
  const Messung wenige = wir(db, s, ordner.pfad() / "daten");
  std::printf("ours with %d backups: peak %ld KiB (with %d: %ld KiB)\n", sicherungen / 3, wenige.spitze_kib,
              sicherungen, unsere.spitze_kib);
  return unsere.status == 0 && kx.status == 0 ? 0 : 1;
}
