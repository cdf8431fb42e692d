// The message list of a dovecot folder of 10,000 messages: the list loader
// (connect, SELECT, FETCH, rows, JSON text) beside Python imaplib's login,
// SELECT and FETCH 1:N (UID FLAGS INTERNALDATE ENVELOPE). After one warm-up
// run of each (dovecot builds its index), runs of the two alternate, each
// pair starting with the other side; prints the medians of wall and CPU
// time, the median of the pairs' time ratios, the load average before and
// after, and the peak memory growth. Goal: time ratio <= 1.0 and growth no
// more than imaplib's. Arguments: [messages] [runs].
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "mail/imap_liste.hpp"
#include "mail_peers.hpp"
#include "vergleich_messung.hpp"

namespace {

using Uhr = std::chrono::steady_clock;

// CPU seconds (user + system) this process has used so far; beside the wall
// time, because other work on the machine makes the latter noisy.
double cpu_sekunden() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long hoechststand_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string z; std::getline(in, z);)
    if (z.rfind("VmHWM:", 0) == 0) return std::stol(z.substr(6));
  return 0;
}

void hoechststand_zuruecksetzen() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One run of either side: wall and CPU seconds, peak memory growth.
struct Lauf {
  double sekunden = 0;
  double cpu = 0;
  long kib = 0;
};

// Writes the messages straight into the maildir (dovecot indexes them at the first SELECT).
void maildir_fuellen(const std::filesystem::path& maildir, int anzahl) {
  for (const char* d : {"cur", "new", "tmp"}) std::filesystem::create_directories(maildir / d);
  for (int i = 1; i <= anzahl; ++i) {
    std::ofstream(maildir / "cur" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".bench:2,S"))
        << "From: =?UTF-8?Q?Absender_" << i << "_M=C3=BCller?= <a" << i << "@example.org>\r\n"
        << "To: b@example.org\r\nSubject: Nachricht Nummer " << i << " mit etwas Text\r\n"
        << "Date: Mon, 7 Dec 2026 08:00:00 +0000\r\nMessage-ID: <" << i << "@bench>\r\n\r\nHallo\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int anzahl = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int laeufe = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  kv::testing::TempOrdner ordner;
  auto z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca("KORVANE_MAIL_CA", z.ca.string());
  const kvtest::MailNutzer nutzer{"bench@example.org", "bench"};
  kvtest::DovecotPeer dovecot(ordner.pfad() / "dovecot", z, {nutzer});
  const auto maildir = ordner.pfad() / "dovecot" / "mail" / nutzer.name / "Maildir";
  maildir_fuellen(maildir, anzahl);
  if (::geteuid() == 0)
    kv::testing::run({"chown", "-R", "dovecot:dovecot", (ordner.pfad() / "dovecot" / "mail").string()}, "", ordner.pfad());
  kvtest::MailStand stand({{nutzer.name, nutzer.passwort, kvtest::imap_ziel(dovecot.port())}});

  const std::string skript =
      std::string(kvbench::IMAPLIB_ANMELDEN) +
      "typ,d=m.select('INBOX')\n"
      "typ,r=m.fetch('1:'+d[0].decode(),'(UID FLAGS INTERNALDATE ENVELOPE)')\n"
      "m.logout()\n"
      "print(time.perf_counter()-t, time.process_time()-c, len(r), hwm()-vorher)\n";
  auto imaplib_lauf = [&](Lauf& l) {
    auto r = kv::testing::run({"python3", "-c", skript, std::to_string(dovecot.port()), z.ca.string(), nutzer.name,
                               nutzer.passwort},
                              "", ordner.pfad());
    long n = 0;
    if (std::sscanf(r.out.c_str(), "%lf %lf %ld %ld", &l.sekunden, &l.cpu, &n, &l.kib) != 4 ||
        n != static_cast<long>(anzahl)) {
      std::cerr << "imaplib failed: " << r.out << r.err << "\n";
      return false;
    }
    return true;
  };
  std::size_t zeilen = 0;
  auto unser_lauf = [&](Lauf& l) {
    hoechststand_zuruecksetzen();
    const long vorher = hoechststand_kib();
    const double cpu_start = cpu_sekunden();
    const auto start = Uhr::now();
    auto liste = kv::mail::mail_liste_laden(stand.st, stand.ids[0], "INBOX", static_cast<std::uint32_t>(anzahl));
    if (!liste) {
      std::cerr << "list failed: " << liste.error().text << "\n";
      return false;
    }
    zeilen = liste->size();
    const std::string json = kv::mail::nachrichtenliste_text(*liste);
    l.sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
    l.cpu = cpu_sekunden() - cpu_start;
    l.kib = hoechststand_kib() - vorher;
    return !json.empty();
  };

  Lauf warm;
  if (!imaplib_lauf(warm) || !unser_lauf(warm)) return 1;
  const double last_vorher = kvbench::last_jetzt();
  std::vector<double> py_t, py_cpu, kv_t, kv_cpu, verhaeltnis;
  long py_kib = 0, kv_kib = 0;
  for (int i = 0; i < laeufe; ++i) {
    Lauf py, kv;
    const bool ok = i % 2 ? (imaplib_lauf(py) && unser_lauf(kv)) : (unser_lauf(kv) && imaplib_lauf(py));
    if (!ok) return 1;
    py_t.push_back(py.sekunden), py_cpu.push_back(py.cpu), py_kib = std::max(py_kib, py.kib);
    kv_t.push_back(kv.sekunden), kv_cpu.push_back(kv.cpu), kv_kib = std::max(kv_kib, kv.kib);
    verhaeltnis.push_back(kv.sekunden / py.sekunden);
  }
  const auto [min_v, max_v] = std::minmax_element(verhaeltnis.begin(), verhaeltnis.end());
  std::printf("messages %d, rows %zu, %d runs of each, load average %.2f before, %.2f after\n"
              "imaplib   median %.3f s (cpu %.3f s), peak growth %ld KiB\n"
              "korvane   median %.3f s (cpu %.3f s), peak growth %ld KiB\n"
              "ratio time: median %.2f (runs %.2f-%.2f), memory %.2f\n",
              anzahl, zeilen, laeufe, last_vorher, kvbench::last_jetzt(), kvbench::median_von(py_t),
              kvbench::median_von(py_cpu), py_kib, kvbench::median_von(kv_t), kvbench::median_von(kv_cpu), kv_kib,
              kvbench::median_von(verhaeltnis), *min_v, *max_v,
              py_kib ? static_cast<double>(kv_kib) / static_cast<double>(py_kib) : 0.0);
  return 0;
}
