// systemsicherung_staende_vergleich   (run by hand in a session with a Secret Service:
//   scripts/with-session.sh build/release/bench/systemsicherung_staende_vergleich)
// The snapshot listing of the page "Computer-Backup" over five device
// repositories of 50 snapshots each in the fake service's storage (behind its
// WebDAV face), through korvane-headless, beside five
// "restic snapshots --json --no-lock" through rclone one after the other with
// the same remote; then the same listing with one device set up as this
// computer, whose repository is read by the helper through the local server.
// One run of each, after one warm-up listing (restic's caches filled alike).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/prozess.hpp"
#include "rclone_peers.hpp"
#include "systemsicherung/restic_zugriff.hpp"
#include "systemsicherung/speicher.hpp"
#include "testing/systemplatte.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kvtest::Json;

constexpr int GERAETE = 5;
constexpr int STAENDE = 50;

std::string geraet(int i) { return "geraet-" + std::to_string(i); }
std::string kennwort(int i) { return "BankKennwortFuerDieSicherung0123456789x" + std::to_string(i); }

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

bool liste_voll(const Json& a, bool helfer) {
  if (!a.contains("ok") || a["ok"].size() != GERAETE) return false;
  for (const auto& z : a["ok"])
    if (z["staende"].size() != STAENDE || !z["fehler"].is_null() || z["gesperrt"] != false || (z["dieses"] == true) != (helfer && z["geraet"] == geraet(GERAETE - 1)))
      return false;
  return true;
}

}  // namespace

int main() {
  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst(c, "anna", "pw-anna");
  c.u.dienst.nutzer_aendern("anna", [](kvfake::Nutzer& n) { n.backup_recht = true; });
  const fs::path o = c.u.ordner.pfad();
  const fs::path speicher = dienst.baum / "Persoenlich" / "Systemsicherung";

  // Each repository with its snapshots, made by restic on the storage's folder.
  std::string skript;
  for (int i = 0; i < GERAETE; ++i) {
    const std::string repo = (speicher / geraet(i)).string();
    skript += "( export RESTIC_PASSWORD='" + kennwort(i) + "' RESTIC_CACHE_DIR='" + (o / "fuellen").string() + "'; restic init -q -r '" +
              repo + "' && for j in $(seq 1 " + std::to_string(STAENDE) + "); do echo $j | restic backup -q -r '" + repo +
              "' --stdin --stdin-filename windows-systemabbild.kvsys --host pc-" + std::to_string(i) +
              " --tag windows --tag abbild --tag platte=1000000 || exit 1; done ) &\n";
  }
  kv::testing::sh(skript + "wait\n");

  // The vault takes each repository's password from the older release's
  // secret file; the elevated step is declined, so each set-up stops after
  // the vault entry and the found repository.
  const fs::path daten_alt = o / "home" / ".local" / "share" / "ch.korvane.download";
  fs::create_directories(daten_alt);
  for (int i = 0; i < GERAETE; ++i) std::ofstream(daten_alt / ("sicherung-anna-" + geraet(i))) << kennwort(i);
  const fs::path pkexec = o / "bin" / "pkexec";
  auto pkexec_setzen = [&](const std::string& zeile) {
    std::ofstream(pkexec, std::ios::trunc) << "#!/bin/sh\n" << zeile << "\n";
    ::chmod(pkexec.c_str(), 0755);
  };
  pkexec_setzen("exit 126");
  const fs::path bin = kv::testing::systemctl_stellvertreter(o / "sbin").parent_path();
  auto umgebung = c.u.umgebung;
  for (auto& [name, wert] : umgebung)
    if (name == "KORVANE_DIENST_BASIS") wert = dienst.nginx.basis();
  umgebung.emplace_back("KORVANE_PKEXEC", pkexec.string());
  umgebung.emplace_back("KORVANE_SYSTEMWURZEL", (o / "wurzel").string());
  fs::create_directories(o / "tmp");
  umgebung.emplace_back("TMPDIR", (o / "tmp").string());
  umgebung.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
  kvtest::Shell sh(o / "daten", umgebung);
  sh.rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}});
  sh.rufen("tresor_ort", {{"pfad", (o / "tresor.kdbx").string()}});
  sh.rufen("tresor_create", {{"master", "Master Passwort 1"}, {"keyfile", nullptr}});
  for (int i = 0; i < GERAETE; ++i) sh.rufen("systemsicherung_einrichten", {{"geraet", geraet(i)}});

  Json a = sh.rufen("systemsicherung_staende");
  if (!liste_voll(a, false)) {
    std::cerr << "the listing is not complete: " << a.dump().substr(0, 2000) << "\n";
    return 1;
  }
  auto start = Uhr::now();
  a = sh.rufen("systemsicherung_staende");
  const double wir = sekunden_seit(start);
  if (!liste_voll(a, false)) return 1;

  // restic itself, the same remote and the same rclone, one repository after the other.
  auto zugang = kv::systemsicherung::passwort_verschleiern_sicherung("anna", kv::Geheim("pw-anna"), std::nullopt);
  auto env = zugang ? kv::systemsicherung::speicher_umgebung(*zugang) : std::unexpected(zugang.error());
  if (!env) {
    std::cerr << kv::api_fehler_text(env.error()) << "\n";
    return 1;
  }
  for (const auto& [name, wert] : umgebung)
    if (name == "HOME" || name.starts_with("XDG_")) env->emplace_back(name, wert);  // the same cache
  start = Uhr::now();
  for (int i = 0; i < GERAETE; ++i) {
    kv::platform::ProzessOptionen p;
    p.umgebung = *env;
    p.umgebung.emplace_back("RESTIC_PASSWORD", kennwort(i));
    auto r = kv::platform::prozess_ausfuehren(
        "restic", {"-r", "rclone:korvane:/Persoenlich/Systemsicherung/" + geraet(i), "-o", "rclone.program=" + c.aufnahme.programm().string(),
                   "snapshots", "--json", "--no-lock"},
        p);
    if (!r || r->exit_code != 0 || Json::parse(r->ausgabe, nullptr, false).size() != STAENDE) {
      std::cerr << "restic failed: " << (r ? r->fehler_ausgabe : r.error()) << "\n";
      return 1;
    }
  }
  const double restic = sekunden_seit(start);

  // The last device set up as this computer: its repository through the helper.
  pkexec_setzen("exec \"$@\"");
  const Json e = sh.rufen("systemsicherung_einrichten", {{"geraet", geraet(GERAETE - 1)}});
  if (!e.contains("ok")) {
    std::cerr << "set-up failed: " << e << "\n";
    return 1;
  }
  a = sh.rufen("systemsicherung_staende");
  if (!liste_voll(a, true)) {
    std::cerr << "the helper's listing is not complete: " << a.dump().substr(0, 2000) << "\n";
    return 1;
  }
  start = Uhr::now();
  a = sh.rufen("systemsicherung_staende");
  const double helfer = sekunden_seit(start);
  if (!liste_voll(a, true)) return 1;

  std::printf("systemsicherung_staende, %d repositories of %d snapshots (one run each, load %.1f)\n", GERAETE, STAENDE,
              [] { double l = 0; std::ifstream("/proc/loadavg") >> l; return l; }());
  std::printf("  korvane, all directly      %7.2f s\n", wir);
  std::printf("  restic snapshots x %d       %7.2f s   ratio %.2f (goal <= 1.10)\n", GERAETE, restic, wir / restic);
  std::printf("  korvane, one via helper    %7.2f s   extra %.2f s over the direct listing\n", helfer, helfer - wir);
  return 0;
}
