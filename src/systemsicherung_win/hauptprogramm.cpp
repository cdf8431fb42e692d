/*
 * Carries out a single backup job and turns its outcome into an exit code and a final status
 * record. The main thread takes the lock, reads configuration and job, checks the target and runs
 * the action, while a second thread renews the time in the status so that the waiting channel sees
 * a sign of life. The code here touches the shared status only under its mutex. The final state is
 * written after the second thread has been joined.
 */
#include "systemsicherung_win/hauptprogramm.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "systemsicherung_win/ordner.hpp"
#include "systemsicherung_win/restic.hpp"
#include "systemsicherung_win/sichern.hpp"
#include "util/datei.hpp"

namespace kv::systemsicherung_win {

namespace {

// Plain ASCII ranges, independent of the locale. This also keeps ":", "@" and "/" out of the user
// name and password of the repository.
bool alnum_1_64(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

constexpr const char* NICHT_EINGERICHTET =
    "Die Cloud-Sicherung ist nicht vollständig eingerichtet – bitte „Einrichten“ erneut ausführen.";

}  // namespace

// Splits the text at the first "@", the first ":" before it and the first "/" after the port, then
// checks each part. The path is compared whole: for the device buero-pc it must be
// /Persoenlich/Systemsicherung/buero-pc/ with the final slash, so neither another device's folder
// nor a subfolder passes.
bool repo_pruefen(std::string_view repo, std::string_view geraet) {
  constexpr std::string_view VORSPANN = "rest:http://";
  if (repo.size() < 12 || !repo.starts_with(VORSPANN)) return false;
  const std::string_view rest = repo.substr(VORSPANN.size());
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view nutzerinfo = rest.substr(0, at), adresse = rest.substr(at + 1);
  const auto dp = nutzerinfo.find(':');
  if (dp == std::string_view::npos) return false;
  const std::string_view nutzer = nutzerinfo.substr(0, dp), passwort = nutzerinfo.substr(dp + 1);
  constexpr std::string_view LOOPBACK = "127.0.0.1:";
  if (adresse.size() < 10 || !adresse.starts_with(LOOPBACK)) return false;
  const std::string_view nach = adresse.substr(LOOPBACK.size());
  const auto schraeg = nach.find('/');
  if (schraeg == std::string_view::npos) return false;
  const std::string_view port = nach.substr(0, schraeg), pfad = nach.substr(schraeg);
  if (!geraetename_pruefen(geraet) || !alnum_1_64(nutzer) || !alnum_1_64(passwort)) return false;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return pfad == "/Persoenlich/Systemsicherung/" + std::string(geraet) + "/";
}

void helfer_status_thread(const std::atomic<bool>& stopp, GeteilterStatus& status) {
  using namespace std::chrono;
  while (!stopp.load()) {
    // Three seconds, in short naps so that a stop ends the thread soon.
    const auto ende = steady_clock::now() + seconds(3);
    while (!stopp.load() && steady_clock::now() < ende) std::this_thread::sleep_for(milliseconds(50));
    // Checked again after the nap, so that a stop ends the thread without one more write.
    if (stopp.load()) break;
    std::lock_guard lock(status.sperre);
    // Other states are left alone: a renewed time is a sign of life for a running job only. At one
    // write every 3 seconds, the channel's limit of 300 seconds leaves room for many late ones.
    if (status.status.zustand == "laeuft") {
      status.status.zeit = jetzt_zeit();
      helfer_status_schreiben(status.status);
    }
  }
}

int helfer_hauptprogramm() {
  // restic may end while the image is still being written: a write error, not the end of this process.
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path sperre = helfer_datenordner() / "sperre";
  // O_CLOEXEC keeps programs started later from inheriting the descriptor; a child that outlived
  // this process would otherwise go on holding the lock.
  const int sperr_fd = ::open(sperre.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (sperr_fd < 0) return 3;
  // Does not wait. A second start leaves with 3 before touching status.json, which belongs to the
  // job that is running.
  if (::flock(sperr_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(sperr_fd);
    return 3;
  }
  // Closing the descriptor releases the lock on every return below. The lock file itself stays.
  struct Freigeben {
    int fd;
    ~Freigeben() { ::close(fd); }
  } freigeben{sperr_fd};

  // A missing configuration is not reported yet: the answer needs the job's id, or the channel
  // would ignore it.
  std::optional<Geheim> geheim;
  if (auto text = datei::lesen(helfer_datenordner() / "konfig.json"))
    if (auto g = helfer_geheim_lesen(*text)) geheim = std::move(*g);
  auto text = datei::lesen(helfer_auftragsordner() / "auftrag.json");
  // Without a readable job there is no id to answer to, so the exit code is all that remains.
  if (!text) return 2;
  auto auftrag = auftrag_lesen(*text);
  if (!auftrag) return 2;

  if (!geheim) {
    HelferStatus s;
    s.id = auftrag->id;
    s.zustand = "fehler";
    s.zeit = jetzt_zeit();
    s.meldung = NICHT_EINGERICHTET;
    helfer_status_schreiben(s);
    return 2;
  }

  GeteilterStatus status;
  {
    // Written before any check of the job, so that the channel soon sees its id accepted.
    std::lock_guard lock(status.sperre);
    status.status.id = auftrag->id;
    status.status.zustand = "laeuft";
    status.status.zeit = jetzt_zeit();
    helfer_status_schreiben(status.status);
  }
  std::atomic<bool> stopp{false};
  std::thread herzschlag([&] { helfer_status_thread(stopp, status); });

  // Starts out as success; the branches below replace it or leave it as it is.
  std::expected<void, std::string> ergebnis;
  if (!repo_pruefen(auftrag->repo, geheim->geraet)) {
    ergebnis = std::unexpected(std::string("Ungültiges Ziel."));
  } else if (auftrag->aktion == "sichern") {
    ergebnis = helfer_sichern(geheim->passwort, *auftrag, status);
  } else if (auftrag->aktion == "staende") {
    auto liste = helfer_staende(geheim->passwort, auftrag->repo);
    if (liste) {
      std::lock_guard lock(status.sperre);
      status.status.ergebnis = std::move(*liste);
      status.status.zeit = jetzt_zeit();
    } else {
      ergebnis = std::unexpected(liste.error());
    }
  } else if (auftrag->aktion == "loeschen") {
    ergebnis = helfer_stand_loeschen(geheim->passwort, *auftrag);
  } else {
    ergebnis = std::unexpected(std::string("Unbekannter Auftrag."));
  }

  // The join must come before the final record, so that no heartbeat can follow it.
  stopp.store(true);
  herzschlag.join();
  {
    std::lock_guard lock(status.sperre);
    if (ergebnis) {
      status.status.zustand = "fertig";
    } else {
      status.status.zustand = "fehler";
      status.status.meldung = ergebnis.error();
    }
    status.status.zeit = jetzt_zeit();
  }
  {
    std::lock_guard lock(status.sperre);
    helfer_status_schreiben(status.status);
  }
  return ergebnis ? 0 : 1;
}

}  // namespace kv::systemsicherung_win
