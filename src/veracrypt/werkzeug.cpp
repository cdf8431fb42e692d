/*
 * Runs the VeraCrypt command line tool and finds out from the system what is mounted. A drive
 * letter stands for a folder of its own, so mounting "D:" means mounting on that folder. Mounting,
 * dismounting and creating each build an argument list and run the tool under a time limit. The
 * tool's word is not enough for a mount: the kernel's mount table is read until the drive appears,
 * and after a dismount the callers poll it in the same way. Passwords go through standard input
 * and not through the arguments, which other processes could read.
 */
#include "veracrypt/werkzeug.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <fstream>
#include <sstream>
#include <thread>

#include "basis/sprache.hpp"
#include "platform/prozess.hpp"
#include "util/ascii.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"
#include "util/test_umgebung.hpp"
#include "util/utf8.hpp"

namespace kv::veracrypt {

// When the test setting is present it alone decides: a path that cannot be executed means "not
// installed", with no search for another program.
std::optional<std::string> werkzeug_programm() {
  if (auto v = test_einstellung("KORVANE_VERACRYPT")) {
    if (::access(v->c_str(), X_OK) == 0) return *v;
    return std::nullopt;
  }
  if (auto p = platform::programm_suchen("veracrypt")) return p->string();
  return std::nullopt;
}

// The keys keep this order, and a missing hint is written as null instead of being left out.
nlohmann::ordered_json status_json(const WerkzeugStatus& s) {
  nlohmann::ordered_json j;
  j["installed"] = s.installed;
  j["windows"] = true;
  j["adminPrompt"] = false;
  j["hint"] = s.hint ? nlohmann::ordered_json(*s.hint) : nlohmann::ordered_json(nullptr);
  j["haengend"] = s.haengend;
  return j;
}

// The hint is set exactly when the tool was not found. The functions below rely on this when they
// read the hint after werkzeug_programm found nothing.
WerkzeugStatus veracrypt_status() {
  WerkzeugStatus s;
  s.installed = werkzeug_programm().has_value();
  if (!s.installed)
    s.hint = text_nach_sprache("VeraCrypt ist nicht installiert (kostenlos, einmalig mit Admin-Rechten).",
                               "VeraCrypt is not installed (free, once with admin rights).");
  return s;
}

// An absent path and one of blanks only both mean "no key file". Otherwise the trimmed path is
// returned, provided it exists and is not a folder.
std::expected<std::optional<std::string>, ApiFehler> schluesseldatei_pruefen(const std::optional<std::string>& k) {
  if (!k) return std::optional<std::string>{};
  const std::string pfad(leerraum::unicode_trimmen(*k));
  if (pfad.empty()) return std::optional<std::string>{};
  struct stat st{};
  if (::stat(pfad.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return std::unexpected(ApiFehler::other(text_nach_sprache("Schlüsseldatei nicht gefunden: ", "Key file not found: ") + pfad));
  return std::optional<std::string>(pfad);
}

// The pause between two looks at the system in every waiting loop. The test setting may only
// shorten it: "20" gives 20 ms, while "20x", "0" and "900" fall back to 500 ms.
std::chrono::milliseconds takt() {
  if (auto v = test_einstellung("KORVANE_CONTAINER_TAKT_MS")) {
    char* ende = nullptr;
    const long ms = std::strtol(v->c_str(), &ende, 10);
    if (ende && *ende == '\0' && ms > 0 && ms <= 500) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(500);
}

// Gives, for example, /run/user/1000/ch.korvane.download/laufwerk/D. If the runtime folder is
// unset, empty or not an absolute path, the app's data folder takes its place.
fs::path laufwerk_ordner(const framework::App& app, char buchstabe) {
  const char* laufzeit = std::getenv("XDG_RUNTIME_DIR");
  fs::path basis = laufzeit && *laufzeit == '/' ? fs::path(laufzeit) / "ch.korvane.download" : app.datenordner();
  return basis / "laufwerk" / std::string(1, buchstabe);
}

namespace {

// A mountinfo field with its octal escapes (\040 for a blank) decoded.
std::string feld_dekodieren(std::string_view f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\' && i + 3 < f.size()) {
      const char a = f[i + 1], b = f[i + 2], c = f[i + 3];
      // The first digit goes up to 3 only, so the value fits one byte: \040 is 0·64 + 4·8 + 0 =
      // 32, a blank. Anything else after a backslash is copied as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        // Together with the loop's own step this passes over the backslash and its three digits.
        i += 3;
        continue;
      }
    }
    out.push_back(f[i]);
  }
  return out;
}

// One mount: the folder it is mounted on and the source it comes from, both decoded.
struct Einhaengung {
  std::string punkt;
  std::string quelle;
};

std::vector<Einhaengung> einhaengungen() {
  std::vector<Einhaengung> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string zeile;
  while (std::getline(in, zeile)) {
    std::istringstream felder(zeile);
    std::vector<std::string> teile;
    for (std::string f; felder >> f;) teile.push_back(std::move(f));
    // From index 6 come optional fields, any number of them or none, ended by a single "-". In "36
    // 35 98:0 / /mnt/a rw - ext4 /dev/x rw" the "-" is at 6, so the source is at 8 and the mount
    // point at 4.
    std::size_t trenner = 6;
    while (trenner < teile.size() && teile[trenner] != "-") ++trenner;
    // A line without the "-" or with nothing two places after it is skipped, so the indexes below
    // exist.
    if (teile.size() < 5 || trenner + 2 >= teile.size()) continue;
    out.push_back({feld_dekodieren(teile[4]), feld_dekodieren(teile[trenner + 2])});
  }
  return out;
}

// The kernel lists mount points with links resolved, so a path must be resolved before it is
// compared. weakly_canonical also accepts a path whose end does not exist yet; if it fails, the
// given path is only normalised.
std::string ordner_text(const fs::path& p) {
  std::error_code ec;
  auto echt = fs::weakly_canonical(p, ec);
  return (ec ? p : echt).lexically_normal().string();
}

}  // namespace

// True only for the mount point itself, not for a folder inside a mounted file system.
bool ist_einhaengepunkt(const fs::path& ordner) {
  const std::string ziel = ordner_text(ordner);
  for (const auto& e : einhaengungen())
    if (e.punkt == ziel) return true;
  return false;
}

// Reads the mount table once for all letters and returns them in order, as "D:". The source must
// contain "veracrypt" in any case, so something else mounted on one of these folders does not
// count.
std::vector<std::string> veracrypt_laufwerke(const framework::App& app) {
  const auto alle = einhaengungen();
  std::vector<std::string> out;
  for (char b = 'A'; b <= 'Z'; ++b) {
    const std::string ziel = ordner_text(laufwerk_ordner(app, b));
    for (const auto& e : alle)
      if (e.punkt == ziel && ascii::klein(e.quelle).find("veracrypt") != std::string::npos) {
        out.push_back(std::string(1, b) + ":");
        break;
      }
  }
  return out;
}

// Looks in two places: the open files of the processes, then the loop devices. A file that does
// not exist is not in use.
bool datei_in_benutzung(const fs::path& pfad) {
  struct stat ziel{};
  if (::stat(pfad.c_str(), &ziel) != 0) return false;
  if (DIR* proc = ::opendir("/proc")) {
    bool gefunden = false;
    while (!gefunden) {
      const dirent* p = ::readdir(proc);
      if (!p) break;
      // Only the entries of /proc whose names begin with a digit are processes.
      if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
      const std::string fd_ordner = std::string("/proc/") + p->d_name + "/fd";
      DIR* fds = ::opendir(fd_ordner.c_str());
      if (!fds) continue;  // a process we may not look into
      while (const dirent* f = ::readdir(fds)) {
        if (f->d_name[0] == '.') continue;
        struct stat st{};
        // stat follows the link to the open file. Comparing device and inode finds the copy even
        // when it was opened under another name.
        if (::stat((fd_ordner + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == ziel.st_dev &&
            st.st_ino == ziel.st_ino) {
          gefunden = true;
          break;
        }
      }
      ::closedir(fds);
    }
    ::closedir(proc);
    if (gefunden) return true;
  }
  // A loop device holds its file inside the kernel, so no process needs to have it open. sysfs
  // gives only the path of that file, hence the comparison with the resolved path.
  const std::string echt = ordner_text(pfad);
  std::error_code ec;
  for (const auto& geraet : fs::directory_iterator("/sys/block", ec)) {
    if (!geraet.path().filename().string().starts_with("loop")) continue;
    std::ifstream in(geraet.path() / "loop" / "backing_file");
    std::string hinten;
    if (in && std::getline(in, hinten) && hinten == echt) return true;
  }
  return false;
}

// Trims blanks first and then all colons at the end: " e: " gives 'E'. "C:" is refused, as are
// "DE" and an empty text.
std::expected<char, ApiFehler> buchstabe_normalisieren(std::string_view target) {
  std::string_view t = leerraum::unicode_trimmen(target);
  while (t.ends_with(':')) t.remove_suffix(1);
  if (t.size() != 1 || ascii::gross(t[0]) < 'D' || ascii::gross(t[0]) > 'Z')
    return std::unexpected(ApiFehler::other("Bitte einen Laufwerksbuchstaben D–Z wählen.", "Please choose a drive letter D–Z."));
  return ascii::gross(t[0]);
}

namespace {

// Key files as the tool's list takes them: a comma inside a name doubled.
std::string schluessel_liste(std::string_view pfad) {
  std::string out;
  for (char c : pfad) {
    out.push_back(c);
    if (c == ',') out.push_back(',');
  }
  return out;
}

// The tool's run, ended when it takes longer than `frist` (a tool that hangs
// must not hold a command for ever).
std::expected<platform::ProzessErgebnis, std::string> mit_frist(const std::string& programm,
                                                               const std::vector<std::string>& args,
                                                               platform::ProzessOptionen o, std::chrono::seconds frist) {
  std::stop_source abbruch;
  // The watcher cannot end the process itself; it sets this token, which prozess_ausfuehren
  // receives with its options.
  o.stop = abbruch.get_token();
  std::mutex m;
  std::condition_variable_any cv;
  bool fertig = false;
  std::jthread wache([&](std::stop_token st) {
    std::unique_lock lock(m);
    // wait_for returns the state of fertig. False means that the time is up or that the thread
    // itself is to stop, and only the first may end the tool.
    if (!cv.wait_for(lock, st, frist, [&] { return fertig; }) && !st.stop_requested()) abbruch.request_stop();
  });
  auto r = platform::prozess_ausfuehren(programm, args, o);
  {
    // Set under the mutex, so the watcher cannot miss the change between its test and its sleep.
    // When wache is destroyed it is asked to stop and joined; the variables it uses are declared
    // before it and so outlive it.
    std::lock_guard lock(m);
    fertig = true;
  }
  cv.notify_all();
  return r;
}

// Five minutes for a mount or a dismount; volume_erstellen works out its own limit from the size.
constexpr std::chrono::seconds WERKZEUG_FRIST{300};

// Standard output first, then the error output. Bytes that are not valid UTF-8 are replaced, since
// the text goes into messages.
std::string ausgabe_von(const platform::ProzessErgebnis& r) {
  return utf8::ersetzen(r.ausgabe) + utf8::ersetzen(r.fehler_ausgabe);
}

}  // namespace

// Returns the drive that really appeared, such as "E:". On failure the message carries the tool's
// own text, or its return code when it printed nothing.
std::expected<std::string, ApiFehler> laufwerk_einhaengen(const framework::App& app, const Einhaengen& e) {
  KV_TRY_ASSIGN(const char b, buchstabe_normalisieren(e.target));
  const fs::path ordner = laufwerk_ordner(app, b);
  if (ist_einhaengepunkt(ordner))
    return std::unexpected(ApiFehler::other(
        "Laufwerk " + std::string(1, b) + ": ist belegt. Falls dort noch ein Container hängt: „Alle Container-Laufwerke trennen“.",
        "Drive " + std::string(1, b) + ": is in use. If a container is still stuck there: “Disconnect all container drives”."));
  std::error_code ec;
  fs::create_directories(ordner, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // Folders that already existed keep their old rights under create_directories, so the base
  // folder, "laufwerk" and the letter's folder are each set to owner only.
  for (const fs::path& p : {ordner.parent_path().parent_path(), ordner.parent_path(), ordner}) ::chmod(p.c_str(), 0700);
  // Must be taken before the tool runs: comparing with it later shows which drive is new.
  const auto vorher = veracrypt_laufwerke(app);
  auto programm = werkzeug_programm();
  if (!programm) return std::unexpected(ApiFehler::other(*veracrypt_status().hint));
  // The tool must not ask questions, as nobody could answer them; the password is read from
  // standard input.
  std::vector<std::string> args = {"--text", "--non-interactive", "--stdin"};
  if (e.schluesseldatei) args.push_back("--keyfiles=" + schluessel_liste(*e.schluesseldatei));
  args.insert(args.end(), {"--pim=0", "--protect-hidden=no"});
  if (e.readonly) args.push_back("--mount-options=ro");
  // The copy and the mount folder have no option names, so their order matters.
  args.insert(args.end(), {e.kopie.string(), ordner.string()});
  platform::ProzessOptionen o;
  // The line break ends the password, and an empty password is sent as an empty line.
  o.eingabe = e.passwort + "\n";
  auto lauf = mit_frist(*programm, args, std::move(o), WERKZEUG_FRIST);
  if (!lauf) return std::unexpected(ApiFehler::io(lauf.error()));
  const std::string gewuenscht = std::string(1, b) + ":";
  // The mount decides, not the exit code. The loop looks up to 120 times, about a minute at the
  // default pause, and takes the wanted folder first, then the wanted letter, then any drive that
  // was not there before.
  for (int versuch = 0; versuch < 120; ++versuch) {
    if (ist_einhaengepunkt(ordner)) return gewuenscht;
    const auto jetzt = veracrypt_laufwerke(app);
    for (const auto& l : jetzt)
      if (ascii::gleich_ohne_fall(l, gewuenscht)) return l;
    for (const auto& l : jetzt)
      if (std::find(vorher.begin(), vorher.end(), l) == vorher.end()) return l;
    std::this_thread::sleep_for(takt());
  }
  const std::string text(leerraum::unicode_trimmen(ausgabe_von(*lauf)));
  if (!text.empty())
    return std::unexpected(ApiFehler::other(text_nach_sprache("Nicht geöffnet (Passwort falsch oder abgebrochen)",
                                                              "Not opened (wrong password or canceled)") +
                                            ": " + text));
  const std::string code = std::to_string(lauf->exit_code);
  return std::unexpected(ApiFehler::other("Nicht geöffnet (Passwort falsch oder abgebrochen) – VeraCrypt-Rückgabe " + code + ".",
                                          "Not opened (wrong password or canceled) – VeraCrypt return code " + code + "."));
}

// Without a drive the tool gets no folder after --dismount and dismounts all volumes. Success
// means only that the tool ran: its exit code is not looked at, and the callers wait until the
// drive is gone.
std::expected<void, ApiFehler> veracrypt_trennen(const framework::App& app, const std::optional<std::string>& laufwerk,
                                                bool force) {
  auto programm = werkzeug_programm();
  if (!programm) return std::unexpected(ApiFehler::other(*veracrypt_status().hint));
  std::vector<std::string> args = {"--text", "--non-interactive", "--dismount"};
  if (laufwerk) {
    std::string_view b = *laufwerk;
    while (b.ends_with(':')) b.remove_suffix(1);
    // A letter names its folder; anything else cannot be a drive of ours.
    if (b.size() == 1 && ascii::gross(b[0]) >= 'A' && ascii::gross(b[0]) <= 'Z')
      args.push_back(laufwerk_ordner(app, ascii::gross(b[0])).string());
    else
      args.push_back(std::string(b));
  }
  if (force) args.push_back("--force");
  auto lauf = mit_frist(*programm, args, {}, WERKZEUG_FRIST);
  if (!lauf) return std::unexpected(ApiFehler::io(lauf.error()));
  return {};
}

// Creates the container file with the tool. The cipher and hash are passed on as they come, so
// they must already be the tool's own names, as tabelle_nachschlagen returns them.
std::expected<void, ApiFehler> volume_erstellen(const Erstellen& e) {
  auto programm = werkzeug_programm();
  if (!programm) return std::unexpected(ApiFehler::other(*veracrypt_status().hint));
  std::vector<std::string> args = {"--text",
                                   "--non-interactive",
                                   "--stdin",
                                   "--create",
                                   e.datei.string(),
                                   "--size=" + std::to_string(e.groesse_mb) + "M",
                                   "--volume-type=normal",
                                   "--encryption=" + std::string(e.verschluesselung),
                                   "--hash=" + std::string(e.hash),
                                   "--filesystem=exFAT",
                                   "--pim=0",
                                   "--random-source=/dev/urandom"};
  if (e.schluesseldatei) args.push_back("--keyfiles=" + schluessel_liste(*e.schluesseldatei));
  platform::ProzessOptionen o;
  o.eingabe = e.passwort + "\n";
  // Writing the volume takes its time: ten minutes and a second per 10 MiB.
  const auto frist = std::chrono::seconds(600 + e.groesse_mb / 10);
  auto lauf = mit_frist(*programm, args, std::move(o), frist);
  if (!lauf) return std::unexpected(ApiFehler::io(lauf.error()));
  struct stat st{};
  // Both are needed, a return code of 0 and a file that exists. Otherwise a partly written file is
  // removed, so that it cannot be taken for a container.
  if (lauf->exit_code == 0 && ::stat(e.datei.c_str(), &st) == 0) return {};
  ::unlink(e.datei.c_str());
  return std::unexpected(veracrypt_meldung(ausgabe_von(*lauf)));
}

// Turns the tool's output into one message. The password words are tested before those about
// rights, so a text with both is reported as a wrong password; if neither is found, the first line
// that is not blank is shown.
ApiFehler veracrypt_meldung(std::string_view text) {
  // The search words are lower case, so the text is lowered for the search; the line shown below
  // comes from the original.
  const std::string klein = utf8::klein(text);
  for (std::string_view w : {"incorrect password", "falsch", "truecrypt", "not a valid volume"})
    if (klein.find(w) != std::string::npos)
      return ApiFehler::other("Passwort falsch (oder Datei ist kein VeraCrypt-Container).",
                              "Wrong password (or the file is not a VeraCrypt container).");
  for (std::string_view w : {"administrator", "not authorized", "authentication"})
    if (klein.find(w) != std::string::npos)
      return ApiFehler::other("Admin-Rechte wurden nicht erteilt – ohne sie kann Linux den Container nicht einhängen.",
                              "Admin rights were not granted – without them Linux can't mount the container.");
  std::size_t anfang = 0;
  // With "at most" even an empty text passes through once: ende is then 0, the line is empty, and
  // anfang becomes 1, which ends the loop. The same step ends it after a last line without a line
  // break.
  while (anfang <= text.size()) {
    std::size_t ende = text.find('\n', anfang);
    if (ende == std::string_view::npos) ende = text.size();
    std::string_view zeile = text.substr(anfang, ende - anfang);
    // Only the part after the last line break and before the next is looked at, and a Windows line
    // end leaves no stray character: "\r\n Error: x\r\n" gives "VeraCrypt: Error: x".
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    zeile = leerraum::unicode_trimmen(zeile);
    if (!zeile.empty()) return ApiFehler::other("VeraCrypt: " + std::string(zeile));
    anfang = ende + 1;
  }
  return ApiFehler::other("VeraCrypt: unbekannter Fehler");
}

}  // namespace kv::veracrypt
