// Opening one 20 MiB message from dovecot (a text part, an HTML part and
// three large attachments): mail_nachricht's loader (connect, SELECT, UID
// FETCH, \Seen, parse, bodies, attachment list, JSON text) beside Python
// imaplib's login, SELECT and UID FETCH RFC822 with email.message_from_bytes
// and a walk over the parts. Prints the best of three runs of each (ours also
// with its CPU time) and both peak memory growths; goal: time ratio <= 1.0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "mail/nachricht_holen.hpp"
#include "mail_peers.hpp"
#include "vergleich_messung.hpp"

namespace {

using Uhr = std::chrono::steady_clock;

// Base64 lines of 76 characters, CRLF after each.
std::string base64_zeilen(std::size_t roh_bytes, unsigned saat) {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t zeichen = (roh_bytes + 2) / 3 * 4;
  std::string out;
  out.reserve(zeichen + zeichen / 38 + 2);
  std::uint32_t x = saat;
  for (std::size_t i = 0; i < zeichen; ++i) {
    x = x * 1664525u + 1013904223u;
    out += ALPHABET[x >> 26];
    if (i % 76 == 75) out += "\r\n";
  }
  // A whole number of groups without padding: the raw size is a multiple of 3.
  if (!out.ends_with("\r\n")) out += "\r\n";
  return out;
}

// About 20 MiB: mixed(alternative(plain, html), three PDF attachments).
std::string grosse_nachricht() {
  std::string text, html = "<html><body>";
  for (int i = 0; i < 2000; ++i) {
    text += "Zeile " + std::to_string(i) + " des Berichts mit Umlauten: Grüsse aus Zürich.\r\n";
    html += "<p>Zeile " + std::to_string(i) + " des <b>Berichts</b> mit Umlauten: Grüsse aus Zürich.</p>\r\n";
  }
  html += "</body></html>\r\n";
  std::string m =
      "From: =?UTF-8?Q?J=C3=BCrg_M=C3=BCller?= <juerg@example.org>\r\nTo: bench@example.org\r\n"
      "Subject: =?UTF-8?Q?Quartalsbericht_mit_Anh=C3=A4ngen?=\r\nDate: Mon, 7 Dec 2026 08:00:00 +0000\r\n"
      "Message-ID: <gross@bench>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"aussen\"\r\n\r\n"
      "--aussen\r\nContent-Type: multipart/alternative; boundary=\"innen\"\r\n\r\n"
      "--innen\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
      text + "--innen\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html +
      "--innen--\r\n";
  for (unsigned i = 0; i < 3; ++i)
    m += "--aussen\r\nContent-Type: application/pdf; name=\"Bericht " + std::to_string(i) +
         ".pdf\"\r\nContent-Disposition: attachment; filename=\"Bericht " + std::to_string(i) +
         ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_zeilen(5'100'000, i + 1);
  m += "--aussen--\r\n";
  return m;
}

}  // namespace

int main() {
  kv::testing::TempOrdner ordner;
  auto z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca("KORVANE_MAIL_CA", z.ca.string());
  const kvtest::MailNutzer nutzer{"bench@example.org", "bench"};
  kvtest::DovecotPeer dovecot(ordner.pfad() / "dovecot", z, {nutzer});
  const auto maildir = ordner.pfad() / "dovecot" / "mail" / nutzer.name / "Maildir";
  for (const char* d : {"cur", "new", "tmp"}) std::filesystem::create_directories(maildir / d);
  const std::string nachricht = grosse_nachricht();
  std::ofstream(maildir / "cur" / "1700000000.M1.bench:2,", std::ios::binary) << nachricht;
  if (::geteuid() == 0)
    kv::testing::run({"chown", "-R", "dovecot:dovecot", (ordner.pfad() / "dovecot" / "mail").string()}, "", ordner.pfad());
  kvtest::MailStand stand({{nutzer.name, nutzer.passwort, kvtest::imap_ziel(dovecot.port())}});

  const std::string skript =
      "import email\n" + std::string(kvbench::IMAPLIB_ANMELDEN) +
      "m.select('INBOX')\n"
      "typ,d=m.uid('FETCH','1','(RFC822)')\n"
      "n=email.message_from_bytes(d[0][1])\n"
      "teile=[p.get_content_type() for p in n.walk()]\n"
      "m.logout()\n"
      "print(time.perf_counter()-t, len(teile), hwm()-vorher)\n";
  double py_best = 1e9, kv_best = 1e9, kv_cpu_best = 1e9;
  long py_kib = 0, kv_kib = 0;
  std::size_t anhaenge = 0, teile = 0;
  for (int lauf = 0; lauf < 4; ++lauf) {  // the first run of each warms dovecot's index and cache
    auto r = kv::testing::run({"python3", "-c", skript, std::to_string(dovecot.port()), z.ca.string(), nutzer.name,
                               nutzer.passwort},
                              "", ordner.pfad());
    double t = 0;
    long kib = 0;
    if (std::sscanf(r.out.c_str(), "%lf %zu %ld", &t, &teile, &kib) != 3) {
      std::cerr << "imaplib failed: " << r.err << "\n";
      return 1;
    }
    if (lauf > 0) py_best = std::min(py_best, t), py_kib = std::max(py_kib, kib);

    std::ofstream("/proc/self/clear_refs") << "5";
    const long vorher = kvbench::spitze_kib(::getpid());
    const double cpu_start = kvbench::cpu_sekunden(::getpid());
    const auto start = Uhr::now();
    auto n = kv::mail::mail_nachricht_laden(stand.st, stand.ids[0], "INBOX", "1");
    if (!n) {
      std::cerr << "message failed: " << n.error().text << "\n";
      return 1;
    }
    anhaenge = n->anhaenge.size();
    const std::string json = kv::mail::nachricht_json(*n).dump();
    const double d = std::chrono::duration<double>(Uhr::now() - start).count();
    if (lauf > 0) {
      kv_best = std::min(kv_best, d);
      kv_cpu_best = std::min(kv_cpu_best, kvbench::cpu_sekunden(::getpid()) - cpu_start);
      kv_kib = std::max(kv_kib, kvbench::spitze_kib(::getpid()) - vorher);
    }
  }
  std::printf("message %zu KiB, parts %zu, attachments %zu\nimaplib   %.3f s, peak growth %ld KiB\n"
              "korvane   %.3f s (cpu %.3f s), peak growth %ld KiB\nratio time %.2f\n",
              nachricht.size() / 1024, teile, anhaenge, py_best, py_kib, kv_best, kv_cpu_best, kv_kib,
              kv_best / py_best);
  return 0;
}
