/*
 * Hands jobs to the installed helper through files and follows them to their end. A job is written
 * to the job folder, the systemd unit is started, and status.json is read every second until the
 * record with the job's id says it is finished, failed or silent for too long. On the way each
 * status becomes the process-wide progress, with the helper's German texts translated when the
 * language is English. A process-wide mutex keeps jobs apart, since they all use the same file
 * names.
 */
#include "systemsicherung_win/kanal.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "runtime/laufzeit.hpp"
#include "systemsicherung/fortschritt.hpp"
#include "systemsicherung_win/einrichten.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"

namespace kv::systemsicherung_win::kanal {

namespace kanal_intern {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto ABSTAND = 1s;                // between two reads of status.json
constexpr auto ANNAHME_FRIST = 120s;        // for the job's first status, from the start
// Compared with wall-clock seconds, because zeit is set by another process.
constexpr std::int64_t STILLE_FRIST = 300;  // longest age of a running status's zeit

struct Zeile {
  std::string_view de, en;
};

// Looked up by exact comparison, so the German side must match the helper's text byte for byte; a
// text changed on one side alone is shown in German. The entries in lower case are the tails of
// longer messages that a pattern below takes apart.
constexpr Zeile GANZE[] = {
    {"Die Cloud-Sicherung ist nicht vollständig eingerichtet – bitte „Einrichten“ erneut ausführen.",
     "The cloud backup is not fully set up – please run “Set up” again."},
    {"Ungültiges Ziel.", "Invalid target."},
    {"Unbekannter Auftrag.", "Unknown task."},
    {"Ungültige Sicherungs-Kennung.", "Invalid backup ID."},
    {"Laufwerk C: ist kein NTFS-Laufwerk – wird nicht unterstützt.", "Drive C: is not an NTFS drive – not supported."},
    {"Unerwartete NTFS-Angaben.", "Unexpected NTFS details."},
    {"Belegung von C: unerwartet.", "Usage of C: unexpected."},
    {"Belegung von C: unvollständig.", "Usage of C: incomplete."},
    {"Windows erstellt eine Schattenkopie von C: …", "Windows is creating a shadow copy of C: …"},
    {"Die Schattenkopie wurde nicht gefunden.", "The shadow copy was not found."},
    {"Systempartition nicht gefunden.", "System partition not found."},
    {"Belegte Bereiche von C: werden ermittelt …", "Determining the used areas of C: …"},
    {"Unerwartete Grösse von C:.", "Unexpected size of C:."},
    {"Abbild wird verschlüsselt hochgeladen (nur geänderte Teile, das erste Mal dauert lange) …",
     "Uploading the image encrypted (only changed parts, the first time takes long) …"},
    {"Alte Stände werden aufgeräumt …", "Cleaning up old backups …"},
    {"PowerShell-Fehler", "PowerShell error"},
    {"Das Passwort der Sicherung passt nicht (Eintrag im Passwort-Tresor geändert?).",
     "The backup password doesn't match (entry in the password vault changed?)."},
    {"Dein Speicher ist voll – für die Systemsicherung mehr Speicher buchen (🔑 → Speicher & Abo) oder alte Stände löschen.",
     "Your storage is full – book more storage for the system backup (🔑 → Storage & plan) or delete old backups."},
    {"Anmeldung am Speicher abgelehnt – bitte ab- und wieder anmelden.",
     "Sign-in to storage refused – please sign out and in again."},
    {"Die Sicherung ist gerade von einem anderen Auftrag belegt – bitte später erneut versuchen.",
     "The backup is currently in use by another task – please try again later."},
    {"Keine Verbindung zum Speicher – Internet prüfen und später erneut versuchen.",
     "No connection to storage – check the internet and try again later."},
    {"Kein Ziel angegeben.", "No target given."},
    {"Die Cloud-Sicherung ist auf diesem Rechner nicht eingerichtet.", "The cloud backup is not set up on this computer."},
    {"Timeshift läuft im BTRFS-Modus – die Cloud-Sicherung unterstützt nur den rsync-Modus.",
     "Timeshift runs in BTRFS mode – the cloud backup only supports rsync mode."},
    {"Timeshift ist noch nicht eingerichtet (kein Sicherungsgerät gewählt).",
     "Timeshift is not set up yet (no backup device chosen)."},
    {"Das Timeshift-Sicherungsgerät ist nicht angeschlossen.", "The Timeshift backup device is not connected."},
    {"Es läuft bereits eine Systemsicherung.", "A system backup is already running."},
    {"Sicherungsgerät konnte nicht eingehängt werden.", "The backup device couldn't be mounted."},
    {"Kein Auftrag.", "No task."},
    {"Ungültiger Snapshot-Name.", "Invalid snapshot name."},
    {"Ungültige Aufbewahrung.", "Invalid retention."},
    {"Der Speicher nimmt keine Daten mehr an – restic wurde beendet. Bitte später erneut versuchen.",
     "The storage no longer takes any data – restic was stopped. Please try again later."},
    // The helper's texts of a Linux system: a snapshot of "/" instead of the shadow copy of C:.
    {"Eine Momentaufnahme von „/“ wird erstellt …", "Creating a snapshot of \"/\" …"},
    {"Belegte Bereiche von „/“ werden ermittelt …", "Determining the used areas of \"/\" …"},
    {"Unerwartete Grösse von /.", "Unexpected size of /."},
    {"Belegung von /: unvollständig.", "Usage of /: incomplete."},
    {"„/“ liegt nicht auf LVM", "\"/\" is not on LVM"},
    {"„/“ liegt auf einem verschlüsselten Datenträger", "\"/\" is on an encrypted device"},
    {"„/“ liegt auf einem Thin-, RAID- oder Mehrplatten-Volume", "\"/\" is on a thin, RAID or multi-disk volume"},
    {"lvm2 ist nicht installiert", "lvm2 is not installed"},
    {"keine freien Extents in der Volume-Gruppe", "no free extents in the volume group"},
    {"ungültiger Name der Volume-Gruppe", "invalid volume group name"},
};

// The part between de_anfang and de_ende is translated on its own if possible and otherwise kept,
// then set between the English beginning and end.
struct Muster {
  std::string_view de_anfang, de_ende, en_anfang, en_ende;
};

// The first match wins. The two rows beginning with "Snapshot " are told apart by their endings.
constexpr Muster MUSTER[] = {
    {"Hinweis: ", "", "Note: ", ""},
    {"Systemsicherung: ", "", "System backup: ", ""},
    {"Lesen fehlgeschlagen: ", "", "Reading failed: ", ""},
    {"Partitionstabelle nicht lesbar: ", "", "Partition table not readable: ", ""},
    {"Belegung von C: nicht lesbar (Fehler ", ").", "Usage of C: not readable (error ", ")."},
    {"Windows konnte keine Schattenkopie erstellen (Code ", ").", "Windows couldn't create a shadow copy (code ", ")."},
    {"Snapshot ", " ist auf diesem Rechner schon vorhanden.", "Snapshot ", " already exists on this computer."},
    {"Snapshot ", " nicht gefunden.", "Snapshot ", " not found."},
    {"Keine Momentaufnahme möglich: ", "", "No snapshot possible: ", ""},
    {"die Partition ist beschreibbar eingehängt (", ")", "the partition is mounted writable (", ")"},
};

std::string os_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Builds a random version 4 UUID. The channel recognises its own job's status by this id, so it
// has to differ from those of earlier jobs.
std::expected<std::string, ApiFehler> neue_id() {
  unsigned char b[16];
  std::size_t n = 0;
  while (n < sizeof b) {
    const ssize_t r = ::getrandom(b + n, sizeof b - n, 0);
    // A signal may interrupt the call before it delivers anything; the loop then asks again for
    // the bytes still missing.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(ApiFehler::other(os_text(errno)));
    n += static_cast<std::size_t>(r);
  }
  // The upper half of byte 6 becomes the version 4, and the top two bits of byte 8 become 10, the
  // variant. A random 0xff turns into 0x4f and 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string id;
  char hex[3];
  for (std::size_t i = 0; i < sizeof b; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    std::snprintf(hex, sizeof hex, "%02x", b[i]);
    id += hex;
  }
  return id;
}

// auftrag.tmp, written by this user; the earlier one is replaced.
std::expected<void, int> tmp_schreiben(const fs::path& pfad, std::string_view text) {
  ::unlink(pfad.c_str());
  // O_EXCL makes the open fail if the name exists again after the unlink, so the text goes only
  // into a file created here.
  Fd fd(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.gueltig()) return std::unexpected(errno);
  std::size_t fertig = 0;
  while (fertig < text.size()) {
    // write may take fewer bytes than offered, so the loop continues after those already written.
    const ssize_t n = ::write(fd.get(), text.data() + fertig, text.size() - fertig);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    fertig += static_cast<std::size_t>(n);
  }
  // The content is flushed to disk before the caller renames the file, so that after a crash
  // auftrag.json does not stand for data that was never stored.
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, ApiFehler> dienst_starten() {
  // The unit is of type oneshot, so without --no-block systemctl would wait until the whole job
  // has ended. An exit code of 0 therefore means only that the start was queued; whether the
  // helper took the job shows in status.json.
  auto r = platform::prozess_ausfuehren("systemctl", {"start", "--no-block", DIENST_NAME});
  if (!r) return std::unexpected(ApiFehler::other("systemctl: " + r.error()));
  if (r->exit_code != 0)
    return std::unexpected(ApiFehler::other(
        "Der Systemdienst „korvane-systemsicherung.service“ liess sich nicht starten – bitte „Einrichten“ erneut ausführen.",
        "The system service “korvane-systemsicherung.service” couldn't be started – please run “Set up” again."));
  return {};
}

void fortschritt_uebernehmen(const HelferStatus& s) {
  const std::string schritt = s.schritt.empty() ? std::string() : helfer_meldung_sprache(s.schritt);
  // The previous progress is needed because a status may come without a step; the last step text
  // then stays visible. With a total of 0 the numbers keep their defaults and no division takes
  // place.
  systemsicherung::fortschritt_ersetzen([&](const std::optional<systemsicherung::Fortschritt>& alt) {
    systemsicherung::Fortschritt f;
    f.schritt = !schritt.empty() ? schritt : alt ? alt->schritt : std::string();
    if (s.gesamt > 0) {
      // 50 of 200 gives 25.0. More bytes done than the total is shown as 100.
      const double p = static_cast<double>(s.fertig) * 100.0 / static_cast<double>(s.gesamt);
      f.prozent = p > 100.0 ? 100.0 : p;
      f.bytes_fertig = s.fertig;
      f.bytes_gesamt = s.gesamt;
    }
    return f;
  });
}

ApiFehler stumm_fehler() {
  return ApiFehler::other("Das Hilfsprogramm meldet sich seit 5 Minuten nicht mehr – bitte später erneut versuchen.",
                          "The helper hasn't responded for 5 minutes – please try again later.");
}

// One mutex for the whole process, created on first use. It is a timed one so that a waiting job
// can look at its stop token in between.
std::timed_mutex& kanal_sperre() {
  static std::timed_mutex m;
  return m;
}

// The job after its start: status.json polled until the job ends.
std::expected<HelferStatus, ApiFehler> verfolgen(const std::string& id, std::stop_token stop, const KanalUhr& uhr) {
  // The wait for acceptance uses the monotonic clock, which a change of the system time does not
  // move.
  const auto start = uhr.monoton();
  bool angenommen = false;
  std::int64_t letzte_zeit = 0;
  const fs::path status_pfad = helfer_ausgabeordner() / "status.json";
  for (;;) {
    // Sleeps first, as the helper has only just been started. A false result means that a stop was
    // requested; the helper itself is not told of it.
    if (!uhr.schlafen(stop, ABSTAND)) return std::unexpected(ApiFehler::other("Abgebrochen.", "Cancelled."));
    std::optional<HelferStatus> s;
    // A record with another id is left from an earlier job and counts as no status at all, just
    // like a missing or unreadable file.
    if (auto text = datei::lesen(status_pfad))
      if (auto gelesen = helfer_status_lesen(*text); gelesen && gelesen->id == id) s = std::move(*gelesen);
    if (s) {
      angenommen = true;
      letzte_zeit = s->zeit;
      fortschritt_uebernehmen(*s);
      // Both final states are handled before the check for silence, so a result counts even if its
      // time is already old.
      if (s->zustand == "fertig") return std::move(*s);
      if (s->zustand == "fehler") {
        if (s->meldung) return std::unexpected(ApiFehler::other(helfer_meldung_sprache(*s->meldung)));
        return std::unexpected(ApiFehler::other("Systemsicherung fehlgeschlagen.", "System backup failed."));
      }
      // An age of exactly 300 seconds is still accepted; 301 is too old.
      if (uhr.jetzt() - s->zeit > STILLE_FRIST) return std::unexpected(stumm_fehler());
    } else if (angenommen) {
      // The helper took the job: a status it is just replacing, or one that
      // went missing, is judged by its last good sign of life.
      if (uhr.jetzt() - letzte_zeit > STILLE_FRIST) return std::unexpected(stumm_fehler());
    } else if (uhr.monoton() - start > ANNAHME_FRIST) {
      return std::unexpected(ApiFehler::other(
          "Das Hilfsprogramm hat den Auftrag nicht angenommen (läuft schon ein anderer?) – bitte später erneut versuchen.",
          "The helper didn't accept the task (is another one running?) – please try again later."));
    }
  }
}

}  // namespace kanal_intern

using namespace kanal_intern;

// True only if the marker names this device and the version "1" and the installed helper is a
// regular file. A marker left behind without its program therefore does not count as set up.
bool eingerichtet_lesen(const std::string& geraet) {
  auto text = datei::lesen(helfer_ausgabeordner() / "eingerichtet.json");
  if (!text) return false;
  // The qualified name is needed: this is the record reader of the outer namespace, and the plain
  // name would find the function we are in.
  auto e = systemsicherung_win::eingerichtet_lesen(*text);
  if (!e || geraet.empty() || e->geraet != geraet || e->version != "1") return false;
  struct stat st {};
  const fs::path helfer = helfer_installationsordner() / "korvane-sicherung";
  return ::stat(helfer.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tries whole texts first, then the time-limit texts, then the patterns, and calls itself for the
// inner part. "Systemsicherung: Keine Momentaufnahme möglich: lvm2 ist nicht installiert" passes
// through two patterns and a whole text and gives "System backup: No snapshot possible: lvm2 is
// not installed". Returns nothing if neither a text nor a pattern fits.
std::optional<std::string> helfer_meldung_englisch(std::string_view text) {
  for (const auto& z : GANZE)
    if (text == z.de) return std::string(z.en);
  if (auto en = platform::zeitgrenze_text_englisch(text)) return en;
  for (const auto& m : MUSTER) {
    // The length check keeps beginning and end from overlapping in a short text, which would make
    // the length in the next step wrap around.
    if (text.size() < m.de_anfang.size() + m.de_ende.size() || !text.starts_with(m.de_anfang) || !text.ends_with(m.de_ende))
      continue;
    const std::string_view teil = text.substr(m.de_anfang.size(), text.size() - m.de_anfang.size() - m.de_ende.size());
    // The recursion ends because every pattern has a beginning that is not empty, so the inner
    // part is shorter each time.
    const std::string mitte = helfer_meldung_englisch(teil).value_or(std::string(teil));
    return std::string(m.en_anfang) + mitte + std::string(m.en_ende);
  }
  return std::nullopt;
}

std::string helfer_meldung_sprache(std::string_view text) {
  // A text without a translation is shown in German rather than dropped.
  if (ist_englisch())
    if (auto en = helfer_meldung_englisch(text)) return *en;
  return std::string(text);
}

// The real clocks and the real sleep. They are passed in as functions so that a caller can replace
// one, as a test does to watch the progress between two reads.
KanalUhr system_uhr() {
  return {[] { return std::chrono::steady_clock::now(); }, [] { return jetzt_zeit(); },
          [](std::stop_token stop, std::chrono::milliseconds d) { return runtime::schlafen(stop, d); }};
}

// The order matters: take the lock, write the job under a temporary name, rename it, start the
// unit, follow the status, delete the job. The lock is held until the return, so the next job
// can't overwrite files still in use.
std::expected<HelferStatus, ApiFehler> helfer_auftrag_ausfuehren(const std::string& aktion, const std::string& repo,
                                                                 std::array<std::uint32_t, 3> behalten,
                                                                 std::optional<std::string> stand, std::stop_token stop,
                                                                 const KanalUhr& uhr) {
  // One job at a time in this process: none replaces or deletes another's
  // auftrag.json. A listing is not worth waiting for.
  std::unique_lock lock(kanal_sperre(), std::defer_lock);
  // A listing gives up at once if another job holds the lock; the other actions wait.
  if (aktion == "staende") {
    if (!lock.try_lock())
      return std::unexpected(ApiFehler::other(
          "Das Hilfsprogramm arbeitet gerade an einem anderen Auftrag – bitte später erneut versuchen.",
          "The helper is busy with another task – please try again later."));
  } else {
    // Waits in slices of 200 ms, so a stop takes effect soon even while another job runs for a
    // long time.
    while (!lock.try_lock_for(200ms))
      if (stop.stop_requested()) return std::unexpected(ApiFehler::other("Abgebrochen.", "Cancelled."));
  }

  KV_TRY_ASSIGN(const std::string id, neue_id());
  const std::string text = auftrag_json({id, aktion, repo, behalten, std::move(stand)});
  const fs::path ordner = helfer_auftragsordner();
  // Failure here most likely concerns the folder or its rights, which the set-up creates, so the
  // message points the user back to it.
  if (auto r = tmp_schreiben(ordner / "auftrag.tmp", text); !r) {
    const std::string grund = os_text(r.error());
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Auftrag konnte nicht abgelegt werden (" + grund + ") – bitte „Einrichten“ erneut ausführen.",
                          "The task couldn't be stored (" + grund + ") – please run “Set up” again.")));
  }
  // Within one folder the rename replaces the file in a single step, so the helper finds either
  // the complete new job or the earlier state.
  if (::rename((ordner / "auftrag.tmp").c_str(), (ordner / "auftrag.json").c_str()) != 0)
    return std::unexpected(ApiFehler::io_errno(errno));

  // Wrapped in a lambda so that an early return from a failed start ends only the lambda and the
  // job file is deleted in every case. If the job is given up before the helper has read it, a
  // late start then finds no job and leaves with 2.
  auto ergebnis = [&]() -> std::expected<HelferStatus, ApiFehler> {
    KV_TRY(dienst_starten());
    return verfolgen(id, stop, uhr);
  }();
  ::unlink((ordner / "auftrag.json").c_str());
  return ergebnis;
}

}  // namespace kv::systemsicherung_win::kanal
