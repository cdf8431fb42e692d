// sync_vergleich [files, default 100000] [files per folder, default 20] [new files, default: files]
// Folder sync against rclone (run by hand in a session with a Secret Service:
//   scripts/with-session.sh build/release/bench/sync_vergleich).
// 1. A full pass over files already on the fake service with a state file
//    (scan, state file, full listing, comparison) through korvane-headless,
//    beside "rclone sync --dry-run" of the same local tree against a WebDAV
//    copy of it (rclone serve webdav over HTTPS with the same test CA): wall
//    time, CPU time and peak memory of both.
// 2. A partial pass after one changed file: its duration and its requests
//    (or why there is none: a folder the watcher could not watch).
// 3. The bytes of state file the shell writes while the same files are
//    uploaded as new ones into another folder: each state file renamed into
//    place is counted with its size, the journal beside it with what it grew
//    by until it was removed.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "dienst_hilfen.hpp"
#include "vergleich_messung.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kvtest::Json;

using kvbench::cpu_sekunden;
using kvbench::Messung;
using kvbench::programm;
using kvbench::zeile;

Json paar_status(kvtest::Shell& sh) { return sh.rufen("sync_status")["ok"]["pairs"][0]; }

// Until the fake has answered n listings since the last reset and the pair rests.
void warten_auf_pass(kvtest::Umfeld& u, kvtest::Shell& sh, std::size_t listungen) {
  for (;;) {
    if (u.dienst.anzahl("/api/v2/user/dirs") >= listungen) {
      const Json p = paar_status(sh);
      if (p["state"] == "idle" && !p["lastSync"].is_null()) return;
      if (p["state"] == "error") {
        std::cerr << "pass failed: " << p << "\n";
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// n files of 84 bytes, je_ordner to a folder, written an hour ago; each
// also on the fake below ziel when given, and with its entry in the state
// file text when given.
void baum_anlegen(kvtest::Umfeld& u, const fs::path& lokal, int n, int je_ordner, const std::string& ziel,
                  std::string* zustand) {
  const auto alt = fs::file_time_type::clock::now() - std::chrono::hours(1);
  if (zustand) *zustand = "{";
  for (int i = 0; i < n; ++i) {
    char rel[64];
    std::snprintf(rel, sizeof rel, "d%05d/f%03d.txt", i / je_ordner, i % je_ordner);
    const fs::path p = lokal / rel;
    if (i % je_ordner == 0) fs::create_directories(p.parent_path());
    const std::string inhalt = "Inhalt der Datei " + std::string(rel) + std::string(64, '.');
    std::ofstream(p, std::ios::binary) << inhalt;
    fs::last_write_time(p, alt);
    if (!ziel.empty()) u.dienst.baum().datei(ziel + "/" + rel, inhalt);
    if (!zustand) continue;
    struct stat st{};
    ::stat(p.c_str(), &st);
    const auto ms = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000 +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec) / 1000000;
    *zustand += std::string(i ? "," : "") + "\"" + rel + "\":{\"size\":" + std::to_string(inhalt.size()) +
                ",\"mtime\":" + std::to_string(ms) + ",\"remoteSize\":" + std::to_string(inhalt.size()) +
                ",\"remoteMtime\":null,\"removed\":false,\"wieder\":0}";
  }
  if (zustand) *zustand += "}";
}

}  // namespace

int main(int argc, char** argv) {
  const int dateien = argc > 1 ? std::stoi(argv[1]) : 100000;
  const int je_ordner = argc > 2 ? std::stoi(argv[2]) : 20;
  const int neue = argc > 3 ? std::stoi(argv[3]) : dateien;
  const int ordner = (dateien + je_ordner - 1) / je_ordner;

  kvtest::Umfeld u;
  u.dienst.nutzer_anlegen("anna", {"pw", false, "", "perso_quota=1000000000000"});
  const fs::path lokal = u.ordner.pfad() / "lokal";
  std::string zustand;
  baum_anlegen(u, lokal, dateien, je_ordner, "/Persoenlich/Ziel", &zustand);
  fs::create_directories(u.ordner.pfad() / "daten" / "sync");
  std::ofstream(u.ordner.pfad() / "daten" / "sync" / "p1.json") << zustand;
  std::printf("%d files in %d folders, state file %zu bytes\n", dateien, ordner, zustand.size());

  // Our full pass: the first one after the save fills in the server times,
  // the second one is measured.
  auto sh = u.shell();
  sh.rufen("login", {{"username", "anna"}, {"password", "pw"}, {"remember", true}});
  const Json paar = {{"id", "p1"}, {"localDir", lokal.string()}, {"remoteDir", "/Persoenlich/Ziel"},
                     {"mirrorDeletes", false}, {"exclude", Json::array()}};
  u.dienst.mitschnitt_leeren();
  const Json gespeichert =
      sh.rufen("sync_save", {{"config", {{"enabled", true}, {"autostart", false}, {"pairs", {paar}}}}});
  if (!gespeichert.contains("ok")) return std::fprintf(stderr, "sync_save: %s\n", gespeichert.dump().c_str()), 1;
  const std::size_t listungen = static_cast<std::size_t>(ordner) + 1;
  warten_auf_pass(u, sh, listungen);
  Messung wir;
  wir.sekunden = 1e9;
  for (int lauf = 0; lauf < 3; ++lauf) {
    u.dienst.mitschnitt_leeren();
    const double cpu_vorher = cpu_sekunden(sh.pid());
    const auto start = Uhr::now();
    sh.rufen("sync_now");
    warten_auf_pass(u, sh, listungen);
    const double s = std::chrono::duration<double>(Uhr::now() - start).count();
    if (s < wir.sekunden) wir.sekunden = s, wir.cpu = cpu_sekunden(sh.pid()) - cpu_vorher;
  }
  wir.spitze_kib = kvbench::spitze_kib(sh.pid());
  std::printf("  (uploads during the measured passes: %zu)\n", u.dienst.anzahl("/api/v2/user/files/upload"));

  // A partial pass: one changed file, found by the watcher (measured before
  // rclone runs, so that the loop's next full comparison is not yet due).
  // Without a watcher (no inotify instance or watch left) the change waits
  // for the next full comparison: that is said instead of a figure.
  {
    std::string ohne_waechter;
    for (const auto& z : sh.rufen("sync_status")["ok"]["log"]) {
      const std::string zeile = z;
      if (zeile.find("Dateiwächter nicht verfügbar") != std::string::npos ||
          zeile.find("nicht laufend überwacht") != std::string::npos)
        ohne_waechter = zeile;
    }
    u.dienst.mitschnitt_leeren();
    const fs::path p = lokal / "d00002" / "f003.txt";
    std::ofstream(p, std::ios::binary) << "geändert";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    std::optional<Uhr::time_point> beginn;
    const auto geschrieben = Uhr::now();
    bool fertig = false;
    while (ohne_waechter.empty() && Uhr::now() - geschrieben < std::chrono::seconds(60)) {
      const std::string zustand_jetzt = paar_status(sh)["state"];
      if (!beginn && zustand_jetzt != "idle") beginn = Uhr::now();
      if (beginn && zustand_jetzt == "idle" && u.dienst.anzahl("/api/v2/user/files/upload") > 0) {
        fertig = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ohne_waechter.empty()) {
      std::printf("partial pass: not measured, the folder is not watched (%s); a change waits for the next full "
                  "comparison\n", ohne_waechter.c_str());
    } else if (!fertig) {
      std::printf("partial pass: the changed file was not uploaded within 60 s\n");
    } else {
      const double dauer = std::chrono::duration<double>(Uhr::now() - *beginn).count();
      std::map<std::string, int> anfragen;
      for (const auto& m : u.dienst.mitschnitt()) ++anfragen[m.methode + " " + m.pfad];
      // The used space is summed over every folder of the personal area once
      // per cycle that uploads: "/Persoenlich", the pair's folder and its folders.
      const int belegung = ordner + 2;
      std::printf("partial pass, one changed file: %.3f s from the status leaving idle, %.3f s from the write "
                  "(3 s of it the watcher's debounce); listings: %d for the pass, %d for the used space; requests:",
                  dauer, std::chrono::duration<double>(Uhr::now() - geschrieben).count(),
                  anfragen["GET /api/v2/user/dirs"] - belegung, belegung);
      for (const auto& [k, n] : anfragen) std::printf(" %s ×%d;", k.c_str(), n);
      std::printf("\n");
    }
  }
  // rclone: the same tree as WebDAV copy, served over HTTPS.
  const fs::path dav = u.ordner.pfad() / "dav";
  programm({"cp", "-a", lokal.string(), dav.string()});
  const int port = kv::testing::freier_port();
  const auto& z = u.dienst.zertifikate();
  pid_t server = fork();
  if (server == 0) {
    std::freopen("/dev/null", "w", stderr);
    execlp("rclone", "rclone", "serve", "webdav", dav.c_str(), "--addr", ("127.0.0.1:" + std::to_string(port)).c_str(),
           "--cert", z.zertifikat.c_str(), "--key", z.schluessel.c_str(), "--config", "/dev/null", nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<std::string> rclone = {"rclone", "sync", "--dry-run", "-q", "--config", "/dev/null",
                                           "--ca-cert", z.ca.string(), "--webdav-url",
                                           "https://127.0.0.1:" + std::to_string(port), lokal.string(), ":webdav:"};
  Messung rc;
  rc.sekunden = 1e9;
  for (int lauf = 0; lauf < 3; ++lauf) {
    const Messung m = programm(rclone);
    if (m.sekunden < rc.sekunden) rc = m;
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::printf("full pass, nothing changed (best of 3)\n");
  zeile("rclone", rc);
  zeile("korvane", wir);
  std::printf("  ratio      time %.2f  peak memory %.2f  (korvane's peak is the whole shell's)\n",
              wir.sekunden / rc.sekunden, static_cast<double>(wir.spitze_kib) / static_cast<double>(rc.spitze_kib));

  sh.beenden();

  // The state-file bytes while every file is uploaded as a new one.
  {
    const fs::path lokal_neu = u.ordner.pfad() / "neu";
    baum_anlegen(u, lokal_neu, neue, je_ordner, "", nullptr);
    auto neu = u.shell();
    Json p2 = paar;
    p2["id"] = "p2";
    p2["localDir"] = lokal_neu.string();
    p2["remoteDir"] = "/Persoenlich/Neu";
    neu.rufen("sync_save", {{"config", {{"enabled", true}, {"autostart", false}, {"pairs", {p2}}}}});
    // Every state file renamed into place, counted with its size at once;
    // the journal's appends by its growth, read after each write.
    const fs::path sync_ordner = u.ordner.pfad() / "daten" / "sync";
    const int in = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(in, sync_ordner.c_str(), IN_MOVED_TO | IN_MODIFY | IN_DELETE);
    std::atomic<bool> ende{false};
    unsigned long long bytes = 0, speicherungen = 0, journal_bytes = 0, journal_schreiben = 0, journal_jetzt = 0;
    std::thread zaehler([&] {
      alignas(inotify_event) char puffer[65536];
      while (!ende) {
        pollfd pf{in, POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0) continue;
        const ssize_t n = ::read(in, puffer, sizeof puffer);
        for (ssize_t i = 0; i < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(puffer + i);
          const std::string name = ev->len ? ev->name : "";
          struct stat st{};
          if (name == "p2.json" && (ev->mask & IN_MOVED_TO)) {
            if (::stat((sync_ordner / name).c_str(), &st) == 0) bytes += static_cast<unsigned long long>(st.st_size);
            ++speicherungen;
          } else if (name == "p2.journal" && (ev->mask & IN_MODIFY)) {
            if (::stat((sync_ordner / name).c_str(), &st) == 0)
              journal_jetzt = std::max(journal_jetzt, static_cast<unsigned long long>(st.st_size));
            ++journal_schreiben;
          } else if (name == "p2.journal" && (ev->mask & IN_DELETE)) {
            journal_bytes += journal_jetzt;
            journal_jetzt = 0;
          }
          i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
    });
    const auto start = Uhr::now();
    for (;;) {
      const Json s = neu.rufen("sync_status")["ok"];
      bool fertig = false;
      for (const auto& l : s["log"]) fertig = fertig || l.get<std::string>().find(lokal_neu.string() + ": ") != std::string::npos;
      if (fertig) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double dauer = std::chrono::duration<double>(Uhr::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ende = true;
    zaehler.join();
    ::close(in);
    journal_bytes += journal_jetzt;
    const auto datei = fs::file_size(sync_ordner / "p2.json");
    std::printf("%d new files uploaded in %.1f s: %llu state-file saves and %llu journal appends, %.1f MiB of "
                "state file and journal written (%.1f MiB of it journal; final state file %.2f MiB)\n",
                neue, dauer, speicherungen, journal_schreiben,
                static_cast<double>(bytes + journal_bytes) / 1048576.0, static_cast<double>(journal_bytes) / 1048576.0,
                static_cast<double>(datei) / 1048576.0);
    neu.beenden();
  }
  return 0;
}
