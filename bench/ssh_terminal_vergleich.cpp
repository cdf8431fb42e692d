// ssh_terminal_vergleich [MB, default 100] [runs, default 3]
//   (needs Xvfb, openbox, WebKitWebDriver, xdotool and xterm, like the window tests)
// `cat` of a large text file in a console of the real program's SSH section,
// connected by quick connect to a loopback sshd, against xterm running
// `ssh -tt` into the same sshd under the same display: from the Return that
// starts the command to the end marker on screen. A key typed during the
// flood must reach the shell (echoed on its next prompt). The steps and their times go to standard
// error.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "dienst_hilfen.hpp"
#include "fenster_e2e_hilfen.hpp"
#include "sshd_peer.hpp"

namespace {

using namespace kve2e;
using Uhr = std::chrono::steady_clock;

const std::string HILFEN = EINGABE_HILFEN +
    "const knopf = (text, wo = document) => [...wo.querySelectorAll('button')].find((k) => k.textContent.trim() === text && !k.disabled);"
    "const feld = (wo, anfang) => [...wo.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(anfang)).querySelector('input');"
    "const sitzung = () => [...document.querySelectorAll('.ssh-sitzung')].find((s) => !s.hidden);"
    "const terminal = () => { const s = sitzung(); const r = s && s.querySelector('.xterm-rows'); return r ? r.innerText : ''; };";

void schritt(Treiber& t, const std::string& name, const std::string& koerper) {
  auto r = t.skript(seite(HILFEN + koerper + "\nreturn true;"));
  if (wert(r) != true) throw std::runtime_error(name + ": " + r.dump().substr(0, 2000));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int vergleichen(long mb, int laeufe) {
  kv::testing::TempOrdner daten;
  Anzeige anzeige;
  if (!anzeige.bereit()) return 2;
  const std::string passwort = "Wegwerf-Kennwort 9";
  kvtest::Sshd sshd(daten.pfad() / "sshd", {.zusatz = "PasswordAuthentication yes\n"});
  kvtest::WegwerfNutzer nutzer(passwort);

  // Lines of digits, about `mb` MB.
  const fs::path gross = daten.pfad() / "sshd" / "home" / "gross.txt";
  {
    std::ofstream out(gross, std::ios::binary);
    std::string zeile;
    for (std::uint64_t n = 1, geschrieben = 0; geschrieben < static_cast<std::uint64_t>(mb) * 1'000'000; ++n) {
      zeile = std::to_string(n * 7919) + " eine Zeile Text fuer das Terminal\n";
      out << zeile;
      geschrieben += zeile.size();
    }
  }
  fs::permissions(gross, fs::perms::others_read, fs::perm_options::add);
  const std::string befehl = "cat " + gross.string() + "; echo EN''DE";

  // xterm with ssh -tt, one run per process: until the shell's exit.
  std::vector<double> xterm_zeiten;
  for (int i = 0; i < laeufe; ++i) {
    const auto start = Uhr::now();
    auto r = kv::platform::prozess_ausfuehren(
        "xterm", {"-geometry", "120x40", "-e", "ssh", "-tt", "-q", "-i", sshd.client_schluessel().string(), "-o",
                  "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p", std::to_string(sshd.port()),
                  "root@127.0.0.1", "cat " + gross.string()});
    if (!r) throw std::runtime_error("xterm did not run");
    xterm_zeiten.push_back(std::chrono::duration<double>(Uhr::now() - start).count());
    std::fprintf(stderr, "xterm + ssh -tt: %.2f s\n", xterm_zeiten.back());
  }

  kvfake::FakeDienst dienst(daten.pfad() / "dienst");
  dienst.nutzer_anlegen("anna", {.passwort = "geheim-1", .ssh_recht = R"({"erlaubt":true})"});
  kvtest::PrivateSitzung sitzung(daten.pfad() / "sitzung", true);
  Treiber t(daten.pfad(), {"--automation"}, kvtest::fenster_umgebung(dienst, sitzung));
  if (!t.offen() || !t.skript_zeitlimit(600s)) throw std::runtime_error("the program did not start: " + t.fehler());
  schritt(t, "sign in", deutsch_anmelden("anna", "geheim-1") +
                            warten_auf("[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('SSH'))") +
                            "[...document.querySelectorAll('nav.kopf button')].find((k) => k.textContent.includes('SSH')).click();" +
                            warten_auf("knopf('⚡ Schnell verbinden …')"));
  schritt(t, "connect",
          "const tmux = [...document.querySelectorAll('label.haken')].find((l) => l.textContent.includes('Sitzung auf dem Server erhalten')).querySelector('input');"
          "if (tmux.checked) tmux.click();"
          "knopf('⚡ Schnell verbinden …').click();" + warten_auf("q('form') && feld(document, 'Adresse')") +
              "setzen(feld(document, 'Adresse'), '127.0.0.1'); setzen(feld(document, 'Port'), " +
              json(std::to_string(sshd.port())).dump() + "); setzen(feld(document, 'Benutzer'), " + json(nutzer.name()).dump() +
              "); setzen(feld(document, 'Passwort'), " + json(passwort).dump() + "); knopf('Verbinden').click();" +
              warten_auf("knopf('Vertrauen und verbinden')") + "knopf('Vertrauen und verbinden').click();" +
              warten_auf("sitzung() && sitzung().querySelector('.ssh-terminal').dataset.zustand === 'offen' && terminal().includes('$')"));
  const std::string fenster = fenster_id("Korvane Download");
  if (fenster.empty()) throw std::runtime_error("no window");

  std::vector<double> unsere;
  for (int i = 0; i < laeufe; ++i) {
    schritt(t, "focus", "sitzung().querySelector('.xterm-helper-textarea').focus();");
    tasten(fenster, {"type", "--delay", "5", "clear; " + befehl});
    const auto start = Uhr::now();
    tasten(fenster, {"key", "Return", "sleep", "1", "type", "q"});
    schritt(t, "flood", warten_auf("terminal().includes('ENDE')", "", 600));
    unsere.push_back(std::chrono::duration<double>(Uhr::now() - start).count());
    // The key typed during the flood went to the shell (whose echo of it
    // scrolled away with the flood): with "w" after it the shell runs "qw".
    tasten(fenster, {"type", "w"});
    tasten(fenster, {"key", "Return"});
    schritt(t, "echo", warten_auf("terminal().split('ENDE').pop().includes('qw: ')", "", 30));
    std::fprintf(stderr, "SSH section: %.2f s (the key typed meanwhile reached the shell)\n", unsere.back());
  }
  const double x = median(xterm_zeiten), u = median(unsere);
  std::printf("cat of %ld MB: SSH section %.2f s, xterm + ssh -tt %.2f s: %.2fx (goal <= 2x)\n", mb, u, x, u / x);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return vergleichen(argc > 1 ? std::stol(argv[1]) : 100, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
