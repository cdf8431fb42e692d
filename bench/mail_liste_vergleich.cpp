// The message list of a dovecot folder of 10,000 messages: the list loader
// (connect, SELECT, FETCH, rows, JSON text) beside Python imaplib's login,
// SELECT and FETCH 1:N (UID FLAGS INTERNALDATE ENVELOPE). Prints the best of
// three runs of each (ours also with its CPU time) and the peak memory growth;
// goal: time ratio <= 1.0 and growth no more than imaplib's.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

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
      "print(time.perf_counter()-t, len(r), hwm()-vorher)\n";
  double py_best = 1e9, kv_best = 1e9, kv_cpu_best = 1e9;
  long py_kib = 0, kv_kib = 0;
  std::size_t zeilen = 0;
  for (int lauf = 0; lauf < 4; ++lauf) {  // the first run of each warms dovecot's index
    auto r = kv::testing::run({"python3", "-c", skript, std::to_string(dovecot.port()), z.ca.string(), nutzer.name,
                               nutzer.passwort},
                              "", ordner.pfad());
    double t = 0;
    long n = 0, kib = 0;
    std::sscanf(r.out.c_str(), "%lf %ld %ld", &t, &n, &kib);
    if (lauf > 0) py_best = std::min(py_best, t), py_kib = std::max(py_kib, kib);

    hoechststand_zuruecksetzen();
    const long vorher = hoechststand_kib();
    const double cpu_start = cpu_sekunden();
    const auto start = Uhr::now();
    auto liste = kv::mail::mail_liste_laden(stand.st, stand.ids[0], "INBOX", static_cast<std::uint32_t>(anzahl));
    if (!liste) {
      std::cerr << "list failed: " << liste.error().text << "\n";
      return 1;
    }
    zeilen = liste->size();
    const std::string json = kv::mail::nachrichtenliste_json(std::move(*liste)).dump();
    const double d = std::chrono::duration<double>(Uhr::now() - start).count();
    const double cpu = cpu_sekunden() - cpu_start;
    if (lauf > 0) kv_cpu_best = std::min(kv_cpu_best, cpu);
    if (lauf > 0) kv_best = std::min(kv_best, d), kv_kib = std::max(kv_kib, hoechststand_kib() - vorher);
  }
  std::printf("messages %d, rows %zu\nimaplib   %.3f s, peak growth %ld KiB\nkorvane   %.3f s (cpu %.3f s), peak growth %ld KiB\n"
              "ratio time %.2f, memory %.2f\n",
              anzahl, zeilen, py_best, py_kib, kv_best, kv_cpu_best, kv_kib, kv_best / py_best,
              py_kib ? static_cast<double>(kv_kib) / static_cast<double>(py_kib) : 0.0);
  return 0;
}
