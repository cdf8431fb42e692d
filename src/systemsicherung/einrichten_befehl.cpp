/*
 * Sets up the cloud system backup for one device. After the account right, the storage access and
 * the action slot are obtained, the password is found or made, stored in the vault, and used to
 * open or create the restic repository. The program then starts itself again with administrator
 * rights and passes the secret in a short-lived private file, with only that file's path and hash
 * on the command line. Once the device reads back as set up, the older copy of the password is
 * deleted and the device is saved in the configuration. Texts holding the password are wiped along
 * the way.
 */
#include "systemsicherung/einrichten_befehl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <openssl/rand.h>

#include "app/shell_helfer.hpp"
#include "backup/protokoll.hpp"
#include "basis/sprache.hpp"
#include "cloud/rclone.hpp"
#include "platform/schluesselbund.hpp"
#include "systemsicherung/aktion.hpp"
#include "systemsicherung/geraet.hpp"
#include "systemsicherung/konto_recht.hpp"
#include "systemsicherung/restic_zugriff.hpp"
#include "systemsicherung/tresor_eintrag.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "systemsicherung_win/einrichten.hpp"
#include "systemsicherung_win/kanal.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "systemsicherung_win/restic.hpp"
#include "tresor/dienste_systemsicherung.hpp"
#include "update/update.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"
#include "util/wischen.hpp"

namespace kv::systemsicherung {

namespace fs = std::filesystem;

const std::string_view LIES_MICH =
    "Korvane – Systemsicherung\r\n"
    "=========================\r\n"
    "\r\n"
    "In diesem Ordner liegen die Systemsicherungen deiner Computer – je Gerät ein Unterordner.\r\n"
    "Der Inhalt ist auf deinem Computer verschlüsselt worden (restic) und besteht darum aus Dateien mit\r\n"
    "unlesbaren Namen. Bitte hier NICHTS löschen, verschieben oder umbenennen – sonst sind alle Stände\r\n"
    "dieses Geräts unbrauchbar.\r\n"
    "\r\n"
    "Stände ansehen, löschen und zurückholen: Korvane → Persönlicher Bereich → 💻 Computer-Backup.\r\n"
    "Das Passwort jeder Sicherung steht in deinem Passwort-Tresor in der Gruppe „Systemsicherung“.\r\n";

namespace {

// The same name serves as the key in the system's secret store and as the file name of the
// fallback, so reading and deleting must both build it here.
std::string geheimnis_name(std::string_view benutzer, std::string_view geraet) {
  return "sicherung-" + kennung_bereinigen(benutzer) + "-" + kennung_bereinigen(geraet);
}

std::optional<fs::path> geheimnis_datei(std::string_view benutzer, std::string_view geraet) {
  auto irgendeine = datenordner_datei("x");
  if (!irgendeine) return std::nullopt;
  return irgendeine->parent_path() / geheimnis_name(benutzer, geraet);
}

std::string uuid_v4() {
  unsigned char b[16] = {};
  RAND_bytes(b, sizeof b);
  // Sets the version and variant bits of a random UUID: a byte 0xFF becomes 0x4F here, and 0xBF in
  // the next step.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the closing zero.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// A private folder (0700) with the job file (0600) holding the secret.
struct Auftragsordner {
  fs::path ordner;
  fs::path datei;
  // Size of the job file's content, which is how many zeros the destructor writes.
  std::size_t laenge = 0;
  ~Auftragsordner() {
    if (ordner.empty()) return;
    // The secret does not stay on the disk: zeros over it before it goes.
    if (const int fd = ::open(datei.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
      // The file was opened without O_TRUNC so that the zeros land on its existing bytes, and
      // fsync hands them to the disk before the file is removed.
      const std::string nullen(laenge, '\0');
      (void)!::write(fd, nullen.data(), nullen.size());
      ::fsync(fd);
      ::close(fd);
    }
    std::error_code ec;
    fs::remove_all(ordner, ec);
  }
};

std::expected<void, ApiFehler> auftrag_schreiben(Auftragsordner& a, const std::string& inhalt) {
  std::error_code ec;
  a.ordner = fs::temp_directory_path(ec) / ("kv-sicherung-" + uuid_v4());
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  if (::mkdir(a.ordner.c_str(), 0700) != 0) {
    const int e = errno;
    // An empty path tells the destructor that there is no folder of ours to remove. errno was
    // saved first because later calls may change it.
    a.ordner.clear();
    return std::unexpected(ApiFehler::io_errno(e));
  }
  a.datei = a.ordner / "einrichten.json";
  // O_EXCL makes the call fail if the name already exists, so the secret goes only into a file
  // created here with mode 0600.
  const int fd = ::open(a.datei.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(ApiFehler::io_errno(errno));
  // Set before the write, so that a partly written secret is overwritten as well.
  a.laenge = inhalt.size();
  const bool ganz = ::write(fd, inhalt.data(), inhalt.size()) == static_cast<ssize_t>(inhalt.size());
  const int e = errno;
  ::close(fd);
  if (!ganz) return std::unexpected(ApiFehler::io_errno(e));
  return {};
}

ApiFehler keine_rechte() {
  return ApiFehler::other("Keine Administratorrechte – die Abfrage wurde abgelehnt.",
                          "No administrator rights – the prompt was declined.");
}

// Puts the readme beside the device folders by piping it into rclone's rcat. Failure is ignored,
// because the backup works without it.
void lies_mich_schreiben(const SpeicherZugang& z) {
  auto umgebung = speicher_umgebung(z);
  if (!umgebung) return;
  platform::ProzessOptionen o;
  o.umgebung = std::move(*umgebung);
  o.eingabe = std::string(LIES_MICH);
  o.endet_mit_programm = true;
  (void)platform::prozess_ausfuehren(cloud::rclone_exe_path(),
                                     {"rcat", "korvane:" + std::string(SICHERUNGS_ORDNER) + "/LIES-MICH.txt"}, o);
}

// Makes sure the device's repository exists; true when it was made now.
std::expected<bool, ApiFehler> repository_sicherstellen(const SpeicherZugang& z, const std::string& geraet,
                                                        const std::string& passwort) {
  // Reading the repository's config needs both the repository and the right password, so exit code
  // 0 proves both and nothing has to be created.
  KV_TRY_ASSIGN(auto pruefung, restic_ausfuehren(z, geraet, passwort, {"cat", "config"}));
  if (pruefung.exit_code == 0) return false;
  // Only a missing repository leads on to init. Other failures, such as a wrong password, are
  // reported instead.
  if (!systemsicherung_win::repo_fehlt(pruefung.exit_code, pruefung.fehler_ausgabe))
    return std::unexpected(ApiFehler::other(systemsicherung_win::restic_fehlertext(utf8::ersetzen(pruefung.fehler_ausgabe))));
  KV_TRY_ASSIGN(auto init, restic_ausfuehren(z, geraet, passwort, {"init"}));
  if (init.exit_code != 0)
    return std::unexpected(ApiFehler::other(systemsicherung_win::restic_fehlertext(utf8::ersetzen(init.fehler_ausgabe))));
  return true;
}

// Prefers the message the helper left in its output folder, trimmed and shortened. If that is
// missing or blank, the exit code is shown, which can be 0 when the helper ended normally but the
// device does not read as set up.
ApiFehler einrichten_fehler(int code) {
  if (auto text = datei::lesen(systemsicherung_win::helfer_ausgabeordner() / "einrichten-fehler.txt")) {
    const auto rein = leerraum::unicode_trimmen(*text);
    if (!rein.empty()) return ApiFehler::other(std::string(utf8::kuerzen(rein, 400)));
  }
  const std::string n = std::to_string(static_cast<unsigned>(code));
  return ApiFehler::other(text_nach_sprache("Einrichten fehlgeschlagen (Code " + n + ").", "Setup failed (code " + n + ")."));
}

std::expected<Konfig, ApiFehler> einrichten_koerper(framework::App& app, const SpeicherZugang& zugang,
                                                   tresor::TresorHalter& tresor_halter, std::string_view eingabe) {
  KV_TRY_ASSIGN(const std::string geraet, geraet_annehmen(eingabe));
  // An existing password is reused because a repository that is already there opens only with it.
  // The vault comes first, then the older local copy, and only then is a new one made.
  KV_TRY_ASSIGN(auto im_tresor, tresor::systemsicherung_passwort_lesen(tresor_halter, geraet));
  std::string passwort;
  if (im_tresor)
    passwort = std::move(*im_tresor);
  else if (auto alt = sicherung_geheimnis_lesen(zugang.benutzer, geraet))
    passwort = std::move(*alt);
  else
    passwort = zufallspasswort(40);
  // Declared after passwort, so it runs before that string is destroyed, and it also covers every
  // early return below.
  struct Wischen {
    std::string& s;
    ~Wischen() { text_wischen(s); }
  } wischen{passwort};

  fortschritt_setzen(Fortschritt{text_nach_sprache("Speicherort wird vorbereitet …", "Preparing storage location …")});
  // Clears the progress display on every way out, including the early error returns.
  struct Aufraeumen {
    ~Aufraeumen() { fortschritt_setzen(std::nullopt); }
  } aufraeumen;
  // The vault gets the password before the repository is created. The other way round, a failed
  // save could leave a repository whose password is kept nowhere.
  KV_TRY(systemsicherung_passwort_speichern(tresor_halter, geraet, passwort));
  KV_TRY_ASSIGN(const bool neu, repository_sicherstellen(zugang, geraet, passwort));
  if (neu) lies_mich_schreiben(zugang);

  fortschritt_setzen(Fortschritt{text_nach_sprache(
      "Hilfsprogramm wird eingerichtet – bitte die Abfrage nach Administratorrechten bestätigen …",
      "Setting up the helper – please confirm the prompt for administrator rights …")});
  systemsicherung_win::Geheim geheim{geraet, passwort, std::to_string(::getuid())};
  std::string inhalt = systemsicherung_win::geheim_json(geheim);
  text_wischen(geheim.passwort);
  int code = 0;
  {
    // The job file has to exist while the elevated program runs. The end of this block overwrites
    // and removes it before the exit code is judged.
    Auftragsordner auftrag;
    // The result is checked only after the hash is taken and inhalt is wiped, so a failed write
    // does not leave the secret in that string.
    auto geschrieben = auftrag_schreiben(auftrag, inhalt);
    const std::string hash = sha256_hex(inhalt);
    text_wischen(inhalt);
    KV_TRY(geschrieben);
    std::error_code ec;
    // The link names the running program's own file, which is started again in its set-up mode.
    const fs::path selbst = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ApiFehler::io(ec.message()));
    KV_TRY_ASSIGN(code, erhoeht_starten({selbst.string(), "--kv-systemsicherung-einrichten", auftrag.datei.string(), hash}));
  }
  // Exit code 0 alone is not enough; the set-up must also be readable for this device.
  if (code != 0 || !systemsicherung_win::kanal::eingerichtet_lesen(geraet)) return std::unexpected(einrichten_fehler(code));

  fortschritt_setzen(std::nullopt);
  // Deleted only now, so a failure further up leaves the older copy in place for the next attempt.
  sicherung_geheimnis_loeschen(zugang.benutzer, geraet);
  // The stored configuration is loaded first so that only the device changes in it.
  Konfig k = systemsicherung_konfig_laden(app);
  k.geraet = geraet;
  KV_TRY(systemsicherung_konfig_speichern(app, k));
  return k;
}

}  // namespace

// Looks in the system's secret store first, and in the file in the data folder only if nothing was
// found there.
std::optional<std::string> sicherung_geheimnis_lesen(std::string_view benutzer, std::string_view geraet) {
  std::optional<std::string> gefunden;
  if (auto r = platform::geheimnis_lesen(geheimnis_name(benutzer, geraet)); r && *r && !(*r)->text().empty())
    gefunden = std::string((*r)->text());
  if (!gefunden)
    if (auto datei = geheimnis_datei(benutzer, geraet))
      if (auto text = datei::lesen(*datei)) {
        const auto rein = leerraum::unicode_trimmen(*text);
        // The password is copied out before the file's text is wiped in the next step. Blank
        // content or more than 200 bytes does not count as a password.
        if (!rein.empty() && rein.size() <= 200) gefunden = std::string(rein);
        text_wischen(*text);
      }
  // Only a password the set-up mode takes; anything else gives a new one.
  if (gefunden && !systemsicherung_win::passwort_pruefen(*gefunden)) {
    text_wischen(*gefunden);
    gefunden.reset();
  }
  return gefunden;
}

// Removes the secret from both places that sicherung_geheimnis_lesen looks in. Errors are ignored,
// so a missing entry is fine.
void sicherung_geheimnis_loeschen(std::string_view benutzer, std::string_view geraet) {
  (void)platform::geheimnis_loeschen(geheimnis_name(benutzer, geraet));
  if (auto datei = geheimnis_datei(benutzer, geraet)) {
    std::error_code ec;
    fs::remove(*datei, ec);
  }
}

// Starts the program through the installer's elevation tool and polls until it ends or the time is
// up. On timeout the child is neither stopped nor waited for any longer, and the caller gets
// bei_frist or the general message.
std::expected<int, ApiFehler> erhoeht_starten(const std::vector<std::string>& args, std::chrono::seconds dauer,
                                              std::optional<ApiFehler> bei_frist) {
  // The steady clock keeps the deadline unaffected by changes to the system time.
  const auto frist = std::chrono::steady_clock::now() + dauer;
  auto pid = platform::prozess_starten(update::installer_programm(), args, {});
  if (!pid) return std::unexpected(keine_rechte());
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(*pid, &status, WNOHANG);
    if (r == *pid) {
      // A program ended by a signal has no exit code and counts as 1.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      // These two codes are taken as a declined prompt, so the started program should not use them
      // for errors of its own.
      if (code == 126 || code == 127) return std::unexpected(keine_rechte());
      return code;
    }
    // An interrupted wait is simply tried again; after any other error the child's result cannot
    // be learned, so it counts as failed.
    if (r < 0 && errno != EINTR) return 1;
    if (std::chrono::steady_clock::now() >= frist)
      return std::unexpected(
          bei_frist.value_or(ApiFehler::other("Warten beendet – das Programm läuft möglicherweise noch.")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

std::expected<Konfig, ApiFehler> systemsicherung_einrichten(framework::App& app, api::ApiSitzung& sitzung,
                                                            tresor::TresorHalter& tresor_halter, std::string_view geraet) {
  // The right and the storage access are checked before the slot is claimed. A refusal at any of
  // these three steps returns at once and leaves no recorded outcome and no log entry.
  KV_TRY(backup_konto_erlaubt(sitzung));
  KV_TRY_ASSIGN(const auto zugang, speicher_zugang(sitzung));
  KV_TRY_ASSIGN(auto marke, aktion_beginnen("cloud-einrichten"));
  auto ergebnis = einrichten_koerper(app, zugang, tresor_halter, geraet);
  // The slot needs only success or error, so the configuration is dropped from the result here.
  // This call also frees the slot before the log entry is sent.
  aktion_beenden(std::move(marke), ergebnis ? std::expected<void, ApiFehler>{}
                                            : std::expected<void, ApiFehler>(std::unexpected(ergebnis.error())));
  // A failed log entry does not change what the caller gets back.
  if (ergebnis)
    (void)backup::backup_protokoll_senden(sitzung, "eingerichtet", "cloud", geraet);
  else
    (void)backup::backup_protokoll_senden(sitzung, "fehler", "cloud", "einrichten: " + api_fehler_text(ergebnis.error()));
  return ergebnis;
}

}  // namespace kv::systemsicherung
