// Sending a message with 25 MiB of attachments to the SMTP sink (STARTTLS,
// AUTH PLAIN): mail_senden's core (picker check, reading, building, SMTP; the
// sent copy is skipped, its IMAP server being unreachable) beside Python's
// email package building the same message and smtplib sending it. Prints the
// best of three runs of each and our peak memory growth; goals: time ratio
// <= 1.0, growth <= 3 x the attachment bytes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "app/zustaende.hpp"
#include "mail/senden.hpp"
#include "mail_peers.hpp"
#include "smtp_senke.hpp"
#include "vergleich_messung.hpp"

namespace {

using Uhr = std::chrono::steady_clock;

}  // namespace

// Python and our core take turns on the same four files and the same sink. The exit status is 1
// only when a run fails; the goals are printed as ratios, not enforced.
int main() {
  constexpr std::size_t kDatei = 26214400 / 4;
  // Declared first and so destroyed last: the CA, the sink and the attachments all live in this
  // folder.
  kv::testing::TempOrdner ordner;
  auto z = kvfake::test_ca_erzeugen(ordner.pfad() / "ca");
  kv::testing::Umgebung ca("KORVANE_MAIL_CA", z.ca.string());
  const kvtest::MailNutzer nutzer{"bench@example.org", "bench"};
  kvtest::SmtpSenke senke(ordner.pfad() / "senke", z,
                          {{"art", "starttls"}, {"nutzer", {{nutzer.name, nutzer.passwort}}}, {"knapp", true}});
  std::vector<std::string> pfade;
  for (int i = 0; i < 4; ++i) {
    auto p = ordner.pfad() / ("anhang" + std::to_string(i) + ".bin");
    std::string bytes(kDatei, '\0');
    // Takes bits 13 to 20 of the product, so j = 1 gives 187. The pattern repeats every 2 MiB and
    // is the same in all four files.
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((j * 2654435761u) >> 13);
    std::ofstream(p, std::ios::binary) << bytes;
    pfade.push_back(p.string());
  }
  kvtest::MailKontoDaten konto{nutzer.name, nutzer.passwort, kvtest::imap_ziel(kv::testing::freier_port())};
  // Has to be set before the account goes into MailStand on the next line.
  konto.smtp = senke.ziel("starttls");
  kvtest::MailStand stand({konto});
  stand.st.mail = std::make_shared<kv::app::MailZustand>();
  stand.st.mail->tresor = stand.st.tresor;
  kv::mail::Entwurf e;
  e.an = "empfaenger@example.org";
  e.betreff = "Anhänge";
  e.text = "Hallo";

  // The clock starts after the imports, so interpreter start-up is not counted, while reading the
  // files, building, login and quit are.
  std::string skript =
      "import smtplib,ssl,sys,time\n"
      "from email.message import EmailMessage\n"
      "t=time.perf_counter()\n"
      "m=EmailMessage()\n"
      "m['From']=sys.argv[3]; m['To']='empfaenger@example.org'; m['Subject']='Anhänge'\n"
      "m.set_content('Hallo')\n"
      "for p in sys.argv[5:]:\n"
      "  m.add_attachment(open(p,'rb').read(),maintype='application',subtype='octet-stream',filename=p.split('/')[-1])\n"
      "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]))\n"
      "s.starttls(context=ssl.create_default_context(cafile=sys.argv[2]))\n"
      "s.login(sys.argv[3],sys.argv[4])\n"
      "s.send_message(m)\n"
      "s.quit()\n"
      "print(time.perf_counter()-t)\n";
  // The target's fields are separated by '|' and the port is the second: this drops the first
  // field, and the argument list below cuts off what follows the port.
  const std::string port = senke.ziel("starttls").substr(senke.ziel("starttls").find('|') + 1);
  // With -c, sys.argv[0] is "-c", so the port is argv[1], the CA file argv[2], user and password
  // argv[3] and argv[4], and the attachments start at argv[5].
  std::vector<std::string> py{"/usr/bin/python3", "-c", skript, port.substr(0, port.find('|')), z.ca.string(),
                              nutzer.name, nutzer.passwort};
  py.insert(py.end(), pfade.begin(), pfade.end());

  double py_best = 1e9, kv_best = 1e9;
  long kv_kib = 0;
  for (int lauf = 0; lauf < 3; ++lauf) {
    auto r = kv::testing::run(py, "", ordner.pfad());
    double t = 0;
    if (std::sscanf(r.out.c_str(), "%lf", &t) != 1) {
      std::cerr << "smtplib failed: " << r.err << "\n";
      return 1;
    }
    py_best = std::min(py_best, t);

    // Done before the clock starts and again in each round, so no send depends on entries left
    // from the one before.
    for (const auto& p : pfade) stand.st.mail->gewaehlte_anhaenge.einfuegen(p);
    // Writing 5 resets the kernel's peak resident size to the current one; otherwise an earlier
    // round's peak would hide the growth of this one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long vorher = kvbench::spitze_kib(::getpid());
    const auto start = Uhr::now();
    auto ok = kv::mail::mail_senden_kern(stand.st, stand.ids[0], e, std::nullopt, pfade, {});
    const double d = std::chrono::duration<double>(Uhr::now() - start).count();
    if (!ok) {
      std::cerr << "send failed: " << ok.error().text << "\n";
      return 1;
    }
    kv_best = std::min(kv_best, d);
    // Time keeps the best round, memory the worst.
    kv_kib = std::max(kv_kib, kvbench::spitze_kib(::getpid()) - vorher);
  }
  // 4 x 6553600 bytes are 25600 KiB; the 4.0 must match the number of files written above.
  const double anhang_kib = 4.0 * kDatei / 1024.0;
  std::printf("attachments %.0f KiB, messages received %zu\nsmtplib  %.3f s\nkorvane  %.3f s, peak growth %ld KiB\n"
              "ratio time %.2f, memory %.2f x attachment bytes\n",
              anhang_kib, senke.post().size(), py_best, kv_best, kv_kib, kv_best / py_best, kv_kib / anhang_kib);
  return 0;
}
