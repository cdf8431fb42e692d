/*
 * Runs one backup from the leftover snapshot of an earlier run to the thinning of old ones.
 * helfer_sichern finds the system partition, has a Kopie made of it, maps the used blocks and
 * streams the image into a restic child, while two threads drain the child's output and a third
 * watches for a standstill. The steps and the watching thread share GeteilterStatus under its own
 * lock, and restic's summary comes back through Zusammenfassung. The child is reaped only after
 * the watching thread has ended, and the output is judged only after both readers have been
 * joined.
 */
#include "systemsicherung_win/sichern.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "abbild/abbild.hpp"
#include "app/shell_helfer.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung_win/belegung.hpp"
#include "systemsicherung_win/lage.hpp"
#include "systemsicherung_win/momentaufnahme.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "systemsicherung_win/plan.hpp"
#include "systemsicherung_win/restic.hpp"
#include "systemsicherung_win/restic_kind.hpp"
#include "systemsicherung_win/schatten.hpp"
#include "util/ergebnis.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"
#include "winproc/powershell.hpp"

namespace kv::systemsicherung_win {

namespace {

constexpr std::string_view SCHRITT_KOPIE = "Eine Momentaufnahme von „/“ wird erstellt …";
constexpr std::string_view SCHRITT_BELEGUNG = "Belegte Bereiche von „/“ werden ermittelt …";
constexpr std::string_view SCHRITT_HOCHLADEN =
    "Abbild wird verschlüsselt hochgeladen (nur geänderte Teile, das erste Mal dauert lange) …";
constexpr std::string_view SCHRITT_AUFRAEUMEN = "Alte Stände werden aufgeräumt …";

// A step and its planned total go out in one status, so no reader sees the
// step without its total.
void schritt_setzen(GeteilterStatus& s, std::string_view text, std::uint64_t gesamt = 0) {
  // The lock is held across the write as well, so statuses are written in the order in which they
  // were set.
  std::lock_guard lock(s.sperre);
  s.status.schritt = std::string(text);
  // The byte count restarts with each step; a count left from the step before would not fit the
  // new total.
  s.status.fertig = 0;
  s.status.gesamt = gesamt;
  s.status.zeit = jetzt_zeit();
  helfer_status_schreiben(s.status);
}

void neu_setzen(GeteilterStatus& s, std::optional<std::uint64_t> neu) {
  std::lock_guard lock(s.sperre);
  // Changes the status in memory only; the schritt_setzen that follows in helfer_sichern writes it
  // out.
  s.status.neu = neu;
  s.status.zeit = jetzt_zeit();
}

void hinweis_text_setzen(GeteilterStatus& s, std::string_view text) {
  std::lock_guard lock(s.sperre);
  s.status.meldung = "Hinweis: " + std::string(text);
  s.status.zeit = jetzt_zeit();
}

void hinweis_setzen(GeteilterStatus& s, std::string_view fehler_ausgabe) {
  // Program output may hold any bytes, so invalid UTF-8 is replaced before the text is interpreted
  // and put in the status.
  hinweis_text_setzen(s, restic_fehlertext(utf8::ersetzen(fehler_ausgabe)));
}

// Reads the whole error output; not valid UTF-8 counts as empty.
std::string fehler_lesen(int fd) {
  std::string text;
  char puffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    // A signal can interrupt the read without any data being lost, so it is simply repeated; the
    // end of the stream and any other error end the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return utf8::gueltig(text) ? text : std::string();
}

}  // namespace

// Writable mount points from the mount table.
std::set<std::string> schreibbare_einhaengungen() {
  std::set<std::string> out;
  std::ifstream in("/proc/self/mounts");
  // Each row has six fields split by blanks, and the last two are dropped with the rest of the
  // line. The kernel writes a blank inside a mount point as \040, so the columns hold, and such a
  // point is returned in that escaped form.
  for (std::string geraet, punkt, typ, optionen; in >> geraet >> punkt >> typ >> optionen;) {
    std::string rest;
    std::getline(in, rest);
    // The access mode comes first among the options, so "rw,relatime" counts and "ro,relatime"
    // does not. The comma keeps out other options that merely begin with "rw".
    if (optionen == "rw" || optionen.starts_with("rw,")) out.insert(punkt);
  }
  return out;
}

namespace {

std::expected<nlohmann::json, std::string> json_von(const std::string& programm, const std::vector<std::string>& args) {
  platform::ProzessOptionen o;
  // A tool that hangs on a device would otherwise hold up the whole run.
  o.frist = std::chrono::minutes(2);
  auto r = platform::prozess_ausfuehren(programm, args, o);
  if (!r) return std::unexpected(programm + ": " + r.error());
  if (r->exit_code != 0) return std::unexpected(std::string(winproc::erste_zeile(r->fehler_ausgabe)));
  // Parsing without exceptions turns broken output into a discarded value, which becomes an
  // ordinary error below.
  auto j = nlohmann::json::parse(r->ausgabe, nullptr, false);
  if (j.is_discarded()) return std::unexpected(programm + ": unreadable output");
  return j;
}

}  // namespace

// Collects bytes until a line feed completes a line, so a line may be spread over several reads. A
// later summary replaces an earlier one completely: a field it lacks becomes empty again instead
// of keeping the old value.
void restic_json_lesen(int fd, Zusammenfassung& z) {
  std::string offen;
  char puffer[8192];
  auto zeile_nehmen = [&](std::string zeile) {
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    // Returning false ends the reading for good, while a valid line that is not JSON is only
    // passed over.
    if (!utf8::gueltig(zeile)) return false;
    auto j = nlohmann::json::parse(zeile, nullptr, false);
    // value() throws on anything but an object, hence the check before it. The default is null, so
    // an object without a message_type compares unequal.
    if (j.is_object() && j.value("message_type", nlohmann::json()) == "summary") {
      std::lock_guard lock(z.sperre);
      auto d = j.find("data_added");
      // Non-negative whole numbers are parsed as unsigned, so 7 is taken, while -1, 1.5 and "7"
      // leave the field empty.
      z.daten_neu = d != j.end() && d->is_number_unsigned() ? std::optional(d->get<std::uint64_t>()) : std::nullopt;
      auto s = j.find("snapshot_id");
      z.stand = s != j.end() && s->is_string() ? std::optional(s->get<std::string>()) : std::nullopt;
    }
    return true;
  };
  bool weiter = true;
  while (weiter) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offen.append(puffer, static_cast<std::size_t>(n));
    for (std::size_t lf; weiter && (lf = offen.find('\n')) != std::string::npos;) {
      weiter = zeile_nehmen(offen.substr(0, lf));
      offen.erase(0, lf + 1);
    }
  }
  // A last line without its line feed still counts.
  if (weiter && !offen.empty()) zeile_nehmen(std::move(offen));
  ::close(fd);
}

std::vector<std::string> aufraeum_argumente(const std::array<std::uint32_t, 3>& b) {
  // The array holds daily, weekly and monthly counts in that order. {0, 4, 100} becomes 1, 4 and
  // 36, so at least one daily snapshot is asked for whatever the settings say.
  const std::uint32_t d = b[0] == 0 ? 1 : std::min<std::uint32_t>(b[0], 60);
  return {"forget", "--keep-daily", std::to_string(d), "--keep-weekly", std::to_string(std::min<std::uint32_t>(b[1], 52)),
          "--keep-monthly", std::to_string(std::min<std::uint32_t>(b[2], 36)), "--prune"};
}

// A run that was killed (power cut, a cancelled restic) leaves its lock in
// the repository, and restic then refuses every forget and prune until the
// lock is removed. A forget refused so is tried once more after `unlock`,
// which removes only locks whose process is gone, so a run that holds the
// repository keeps its own; unlocking costs a restic start, so it is only
// done when needed.
namespace {
std::expected<platform::ProzessErgebnis, std::string> vergessen(const std::string& passwort, const std::string& repo,
                                                                std::vector<std::string> args) {
  // Built once, because a second try must run exactly the same command.
  const auto befehl = restic_umgebung(passwort, repo, std::move(args));
  auto r = restic_ausfuehren(befehl, ResticLauf::Aufraeumen);
  // Success, a failure to run restic and errors other than the lock go back to the caller
  // unchanged. The lock is recognised by restic's message text.
  if (!r || r->exit_code == 0 || r->fehler_ausgabe.find("repository is already locked") == std::string::npos) return r;
  // Only a failure to run the unlock ends it here; if it runs and exits with an error, the second
  // forget reports what is still wrong.
  if (auto u = restic_ausfuehren(restic_umgebung(passwort, repo, {"unlock"}), ResticLauf::Kurz); !u)
    return std::unexpected(u.error());
  return restic_ausfuehren(befehl, ResticLauf::Aufraeumen);
}

// True for the error of a restic run that went past its time limit.
bool abgelaufen(const std::string& fehler) {
  // The error arrives as plain text, so it is compared with the texts the two limits would
  // produce. Both are needed because vergessen can run out of time in the short unlock or in the
  // long forget.
  const std::string programm = restic_pfad();
  return fehler == platform::zeitgrenze_text(programm, restic_frist(ResticLauf::Kurz)) ||
         fehler == platform::zeitgrenze_text(programm, restic_frist(ResticLauf::Aufraeumen));
}
}  // namespace

namespace {
constexpr std::string_view STILLSTAND = "Der Speicher nimmt keine Daten mehr an – restic wurde beendet. Bitte später erneut versuchen.";

// How long the upload may make no progress: a test build takes
// KORVANE_RESTIC_STILLSTAND_MS.
std::chrono::milliseconds stillstand_frist() {
  if (auto v = test_einstellung("KORVANE_RESTIC_STILLSTAND_MS")) {
    long long ms = 0;
    const auto [ende, fehler] = std::from_chars(v->data(), v->data() + v->size(), ms);
    // The whole value must be a positive number: "200" gives 200 ms, while "200x", "0" and an
    // unset variable give the 15 minutes below.
    if (fehler == std::errc() && ende == v->data() + v->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::minutes(15);
}

// Ends restic when the upload's byte count stands still for the whole limit,
// also after the stream's end while restic finishes: a storage that stops
// answering would otherwise hold the writer on a full pipe, or the wait for
// restic's end, for ever. restic must stay unreaped until this has ended.
class Stillstandswaechter {
 public:
  Stillstandswaechter(pid_t pid, GeteilterStatus& status, std::chrono::milliseconds frist)
      : pid_(pid), status_(status), frist_(frist) {
    try {
      // Started in the body, when all members the thread uses exist. If no thread can be started,
      // the upload goes on without the watch.
      faden_ = std::thread([this] { laufen(); });
    } catch (const std::system_error&) {
    }
  }
  ~Stillstandswaechter() { beenden(); }
  // Runs twice in a normal run, by the explicit call and by the destructor; the second finds
  // nothing left to join. Setting ende_ under m_ keeps the wake-up from slipping between the
  // thread's check and its wait.
  void beenden() {
    {
      std::lock_guard lock(m_);
      ende_ = true;
    }
    cv_.notify_all();
    if (faden_.joinable()) faden_.join();
  }
  bool ausgeloest() const { return ausgeloest_; }

 private:
  std::uint64_t fertig() {
    std::lock_guard lock(status_.sperre);
    return status_.status.fertig;
  }
  void laufen() {
    // Checks four times or so per limit but at least once a second: 15 minutes give 1 s, 200 ms
    // give 51 ms. The added millisecond keeps the step above zero for limits under 4 ms.
    const auto schritt = std::min<std::chrono::milliseconds>(std::chrono::seconds(1), frist_ / 4 + std::chrono::milliseconds(1));
    std::uint64_t zuletzt = fertig();
    auto seit = std::chrono::steady_clock::now();
    std::unique_lock lock(m_);
    while (!cv_.wait_for(lock, schritt, [&] { return ende_; })) {
      // m_ is released while the status lock is taken, so the two are never held together and
      // beenden() need not wait for a status that is being written.
      lock.unlock();
      const std::uint64_t jetzt = fertig();
      lock.lock();
      // Any change restarts the clock, so a slow upload is left alone however long it takes in
      // total.
      if (jetzt != zuletzt) {
        zuletzt = jetzt;
        seit = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - seit >= frist_) {
        // Set before the signal, so that a caller who sees restic end by it also finds the reason.
        ausgeloest_ = true;
        ::kill(pid_, SIGTERM);
        // restic gets five seconds to end by itself. The wait gives up m_, so beenden() can cut it
        // short once the child has ended.
        if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return ende_; })) ::kill(pid_, SIGKILL);
        return;
      }
    }
  }
  pid_t pid_;
  GeteilterStatus& status_;
  std::chrono::milliseconds frist_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ende_ = false;
  std::atomic<bool> ausgeloest_ = false;
  std::thread faden_;
};

// Waits until restic has ended without reaping it.
void ende_abwarten(pid_t pid) {
  // WNOWAIT leaves the ended child as a zombie, so its process ID cannot pass to another process
  // while the watch may still send a signal.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}
}  // namespace

std::string erstellt_jetzt() {
  const auto jetzt = std::chrono::system_clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(jetzt.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  long bruch = static_cast<long>(ns % 1000000000);
  std::tm lokal{};
  ::localtime_r(&t, &lokal);
  char basis[32];
  std::strftime(basis, sizeof basis, "%Y-%m-%dT%H:%M:%S", &lokal);
  std::string out = basis;
  // The fraction is shortened in groups of three zeros: 120000000 ns gives ".120", 500000 ns gives
  // ".000500", and a full second has no fraction at all.
  if (bruch) {
    char ziffern[16];
    std::snprintf(ziffern, sizeof ziffern, "%09ld", bruch);
    std::string z = ziffern;
    while (z.size() > 3 && z.substr(z.size() - 3) == "000") z.resize(z.size() - 3);
    out += "." + z;
  }
  // The sign is written apart and the rest computed from the absolute value: 19800 s gives
  // "+05:30", -12600 s gives "-03:30".
  const long versatz = lokal.tm_gmtoff;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", versatz < 0 ? '-' : '+', std::labs(versatz) / 3600, std::labs(versatz) % 3600 / 60);
  return out + zone;
}

std::string rechnername() {
  std::string n = kv::geraetename();
  constexpr std::string_view ENDE = " (linux)";
  if (n.ends_with(ENDE)) n.resize(n.size() - ENDE.size());
  return n;
}

std::expected<void, std::string> helfer_sichern(const std::string& passwort, const Auftrag& auftrag, GeteilterStatus& status) {
  // Must come before a new snapshot is made: lvm_anlegen overwrites schatten.txt, and the ID of
  // the old snapshot would be lost with it.
  momentaufnahme_aufraeumen();

  schritt_setzen(status, SCHRITT_KOPIE);
  KV_TRY_ASSIGN(const Systemort ort, systemort_finden());
  KV_TRY_ASSIGN(const std::uint64_t groesse, platten_groesse(ort.platte));
  auto sf = json_von("sfdisk", {"--json", ort.platte});
  if (!sf) return std::unexpected("Partitionstabelle nicht lesbar: " + sf.error());
  auto gelesen = lage_aus_sfdisk(*sf, groesse);
  if (!gelesen) return std::unexpected("Partitionstabelle nicht lesbar: " + gelesen.error());
  Lage lage = std::move(*gelesen);
  lage.system_nr = ort.partition;
  lage.system = system_text();
  // The iterator points into lage.teile and is used until the image is written, so that list must
  // not change size from here on.
  const auto teil = std::find_if(lage.teile.begin(), lage.teile.end(), [&](const Teil& t) { return t.nr == ort.partition; });
  if (teil == lage.teile.end()) return std::unexpected(std::string("Systempartition nicht gefunden."));

  Blockgeraete geraete;
  if (!ort.partitionsgeraet.empty()) {
    // A failed lsblk does not end the run; the tree then stays as it was constructed and
    // momentaufnahme_moeglich decides with that.
    if (auto baum = json_von("lsblk", {"--json", "--bytes"})) geraete.lsblk = std::move(*baum);
    geraete.schreibbar = schreibbare_einhaengungen();
  }
  geraete.lvm2_vorhanden = platform::programm_suchen("lvcreate").has_value();
  Momentaufnahme wahl = momentaufnahme_moeglich(geraete, ort.partitionsgeraet.empty() ? ort.platte : ort.partitionsgeraet);
  // With "/" on a logical volume the choice becomes LVM, unless it was already refused. "vg0/root"
  // is split into vg "vg0" and lv "root"; without a slash lv stays empty.
  if (ort.volumen && wahl.art != Momentaufnahme::Art::Keine) {
    wahl.art = geraete.lvm2_vorhanden ? Momentaufnahme::Art::Lvm : Momentaufnahme::Art::Keine;
    if (!geraete.lvm2_vorhanden) wahl.grund_de = "lvm2 ist nicht installiert";
    const auto schraeg = ort.volumen->find('/');
    wahl.vg = ort.volumen->substr(0, schraeg);
    wahl.lv = schraeg == std::string::npos ? std::string() : ort.volumen->substr(schraeg + 1);
  }
  if (wahl.art == Momentaufnahme::Art::Keine) return std::unexpected(wahl.meldung());

  KV_TRY_ASSIGN(auto kopie, momentaufnahme_anlegen(wahl, ort, *teil));
  // Declared after kopie and so destroyed before it: any return from here on removes the snapshot
  // while the Kopie still exists.
  struct Aufraeumen {
    Kopie& k;
    ~Aufraeumen() { momentaufnahme_entfernen(k); }
  } aufraeumen{*kopie};
  lage.schatten = kopie->kennung;
  lage.geraet = kopie->beschreibung;

  schritt_setzen(status, SCHRITT_BELEGUNG);
  // The disk itself is opened besides the copy, since the image also needs data from outside the
  // system partition.
  const int platte_fd = ::open(ort.platte.c_str(), O_RDONLY | O_CLOEXEC);
  if (platte_fd < 0) return std::unexpected(ort.platte + " lässt sich nicht lesen: " + std::strerror(errno));
  struct Zu {
    int fd;
    ~Zu() { ::close(fd); }
  } zu{platte_fd};
  KV_TRY_ASSIGN(const Belegungskarte karte, kopie->belegung(swapdateien()));
  Plan plan = plan_bauen(lage);
  // The file system found while mapping the blocks takes precedence over the type from the
  // partition table, but an empty one does not erase it.
  for (auto& t : plan.teile)
    if (t.nr == ort.partition && !karte.typ.empty()) t.typ = karte.typ;
  plan.gesamt = plan_gesamt(plan, belegte_bytes_zaehlen(karte.bitmap, karte.k, karte.c, teil->laenge));

  abbild::AbbildKopf kopf;
  kopf.erstellt = erstellt_jetzt();
  kopf.rechner = rechnername();
  kopf.system = lage.system;
  kopf.bitlocker = lage.bitlocker;
  kopf.datentraeger = {utf8::klein(lage.stil), lage.groesse, lage.sektor,
                       lage.guid.empty() ? std::nullopt : std::optional(lage.guid), lage.signatur, plan.teile};

  schritt_setzen(status, SCHRITT_HOCHLADEN, plan.gesamt);

  const auto befehl = restic_umgebung(passwort, auftrag.repo,
                                      {"backup", "--stdin", "--stdin-filename", "windows-systemabbild.kvsys", "--host",
                                       rechnername(), "--tag", "windows", "--tag", "abbild", "--tag",
                                       "platte=" + std::to_string(lage.groesse), "--json"});
  auto kind = restic_starten(befehl);
  if (!kind) return std::unexpected("restic konnte nicht gestartet werden: " + kind.error());
  Zusammenfassung zusammenfassung;
  // Both outputs are drained while the image is written. If one pipe filled up, restic would block
  // on it, stop reading its input and so block the writer too.
  std::thread aus_leser([fd = kind->aus, &zusammenfassung] { restic_json_lesen(fd, zusammenfassung); });
  std::string fehler_ausgabe;
  std::thread err_leser([fd = kind->err, &fehler_ausgabe] { fehler_ausgabe = fehler_lesen(fd); });

  abbild::FdQuelle platte(platte_fd);
  const abbild::Belegung belegung{karte.c, karte.k, karte.bitmap};
  Stillstandswaechter waechter(kind->pid, status, stillstand_frist());
  const auto geschrieben = abbild::abbild_schreiben(kind->ein, kopf, status, plan.a,
                                                    {platte, {kopie->quelle(), platte, teil->start, 0}}, plan.teile, belegung);
  // The order matters: wait without reaping, stop the watch, then reap. Reaping first would free
  // the process ID while the watch could still signal it.
  ende_abwarten(kind->pid);
  waechter.beenden();
  const auto code = restic_warten(kind->pid);
  if (!code) {
    aus_leser.detach();
    err_leser.detach();
    return std::unexpected(code.error());
  }
  // fehler_ausgabe has no lock of its own; the join is what makes it complete and readable here.
  aus_leser.join();
  err_leser.join();
  // The causes are asked from the most telling down. A restic ended by the watch also exits badly,
  // and a restic that dies early also makes the writing fail, so the write error comes last.
  if (waechter.ausgeloest()) return std::unexpected(std::string(STILLSTAND));
  if (*code != 0) return std::unexpected(restic_fehlertext(fehler_ausgabe));
  if (!geschrieben) {
    // restic took the cut-off stream as a whole file: that snapshot must not stay.
    std::optional<std::string> stand;
    {
      std::lock_guard lock(zusammenfassung.sperre);
      stand = zusammenfassung.stand;
    }
    // Without a snapshot ID there is nothing to name to forget. The result is dropped because the
    // read error is what gets reported.
    if (stand) (void)vergessen(passwort, auftrag.repo, {"forget", *stand, "--prune"});
    return std::unexpected("Lesen fehlgeschlagen: " + geschrieben.error());
  }
  // Removed before the clean-up, which can take long and no longer needs the copy. The later calls
  // from the guard and the destructor find kennung empty and do nothing.
  momentaufnahme_entfernen(*kopie);
  {
    std::lock_guard lock(zusammenfassung.sperre);
    neu_setzen(status, zusammenfassung.daten_neu);
  }

  schritt_setzen(status, SCHRITT_AUFRAEUMEN);
  // A clean-up that went past its time limit leaves the new snapshot as a
  // clean-up that failed does.
  auto r = vergessen(passwort, auftrag.repo, aufraeum_argumente(auftrag.behalten));
  if (!r && abgelaufen(r.error())) {
    hinweis_text_setzen(status, r.error());
    return {};
  }
  // By now the new snapshot is stored: a restic that ran and exited with an error only adds a
  // note, but one that could not be run makes the whole run fail.
  if (!r) return std::unexpected(r.error());
  if (r->exit_code != 0) hinweis_setzen(status, r->fehler_ausgabe);
  return {};
}

}  // namespace kv::systemsicherung_win
