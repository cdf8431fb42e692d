/*
 * Sets up the root helper: it installs the two programs, creates the data folders with their
 * access rights, stores the secret and registers the systemd unit and the polkit rule.
 * helfer_einrichten finds the programs, einrichten_mit turns the outcome into an exit code and an
 * error file, and einrichten_schritte does the work. The job is checked before anything is
 * written, and the marker eingerichtet.json comes last. Failures travel upwards as German text in
 * std::expected. The steps need root, since they hand files and folders to user 0.
 */
#include "systemsicherung_win/einrichten.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/helferauftrag.hpp"
#include "platform/prozess.hpp"
#include "systemsicherung_win/datensaetze.hpp"
#include "systemsicherung_win/ordner.hpp"
#include "systemsicherung_win/restic.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/fd.hpp"
#include "util/test_umgebung.hpp"

namespace kv::systemsicherung_win {

namespace einrichten_intern {

using Ergebnis = std::expected<void, std::string>;

// Takes the errno value as an argument, so a caller can save it before another call overwrites it.
std::string fehlertext(int e) { return std::error_code(e, std::generic_category()).message(); }

bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }

// Plain ASCII ranges, independent of the locale, unlike std::isalnum.
bool ist_alnum(char c) { return ist_ziffer(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes the bytes to a new file at pfad (replacing one there, never through
// a link) with the mode, flushed to disk.
Ergebnis datei_schreiben(const fs::path& pfad, std::string_view inhalt, mode_t modus) {
  ::unlink(pfad.c_str());
  // After the unlink, O_EXCL insists on creating the file: if something has taken the name again
  // in the meantime, the open fails instead of writing into it.
  Fd fd(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modus));
  if (!fd.gueltig()) return std::unexpected(fehlertext(errno));
  // The mode given to open is cut by the umask, for instance 0755 to 0700 under 077, so it is set
  // again explicitly.
  if (::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), modus) != 0) return std::unexpected(fehlertext(errno));
  std::size_t geschrieben = 0;
  // write may take only part of the data, so the loop continues from the count reached; an
  // interruption by a signal is retried.
  while (geschrieben < inhalt.size()) {
    const ssize_t n = ::write(fd.get(), inhalt.data() + geschrieben, inhalt.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fehlertext(errno));
    geschrieben += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(fehlertext(errno));
  return {};
}

// Writes through the sibling tmp and renames it over ziel.
Ergebnis ersetzen(const fs::path& tmp, const fs::path& ziel, std::string_view inhalt, mode_t modus) {
  KV_TRY(datei_schreiben(tmp, inhalt, modus));
  if (::rename(tmp.c_str(), ziel.c_str()) != 0) {
    // Saved first, because the unlink may change errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(fehlertext(e));
  }
  return {};
}

// Copies quelle to ziel through a temporary sibling, root's and 0755; a
// running copy at ziel keeps running from the old file.
Ergebnis kopieren(const fs::path& quelle, const fs::path& ziel) {
  auto inhalt = datei::lesen(quelle);
  if (!inhalt) return std::unexpected(inhalt.error());
  // The temporary file lies in the same folder because rename works only within one file system.
  // Opening a running program for writing would fail with ETXTBSY, which the rename avoids.
  fs::path tmp = ziel;
  tmp += ".neu";
  return ersetzen(tmp, ziel, *inhalt, 0755);
}

Ergebnis ordner_anlegen(const fs::path& ordner) {
  std::error_code ec;
  fs::create_directories(ordner, ec);
  // The second test catches the case where no error was reported but the path is not a folder; the
  // reason is then given as ENOTDIR.
  if (ec || !fs::is_directory(ordner)) {
    const std::string grund = ec ? ec.message() : fehlertext(ENOTDIR);
    return std::unexpected("Ordner " + ordner.string() + ": " + grund);
  }
  return {};
}

std::string rechte_fehler(const fs::path& pfad) { return "Rechte für " + pfad.string() + " konnten nicht gesetzt werden."; }

// Root's folder with the mode, and the ACL given to setfacl --set.
Ergebnis ordner_rechte(const fs::path& ordner, mode_t modus, const std::string& acl) {
  // The ACL must come after chmod: on a folder with an ACL, chmod rewrites the mask, and 0700
  // would take away the user's entry.
  if (::lchown(ordner.c_str(), 0, 0) != 0 || ::chmod(ordner.c_str(), modus) != 0)
    return std::unexpected(rechte_fehler(ordner));
  return rechte_setzen(ordner, {"--set", acl});
}

// For uid 1000 and "--x" without vorgabe this gives u::rwx,g::---,o::---,u:1000:--x,m::--x. The
// mask equals the user's rights, so that entry applies in full. The d: entries are the default ACL
// that new files and folders inside inherit.
std::string nutzer_acl(const std::string& uid, const char* rechte, bool vorgabe) {
  std::string acl = "u::rwx,g::---,o::---,u:" + uid + ":" + rechte + ",m::" + rechte;
  if (vorgabe) acl += ",d:u::rwx,d:g::---,d:o::---,d:u:" + uid + ":" + rechte + ",d:m::" + rechte;
  return acl;
}

std::string auftrag_fehler(const platform::HelferauftragFehler& f) {
  using Art = platform::HelferauftragFehler::Art;
  // A changed file takes precedence over the kind of error reported with it.
  if (f.veraendert) return "Auftrag wurde verändert – abgebrochen.";
  if (f.art == Art::Abgelehnt) return "Auftrag abgelehnt: " + f.de;
  return "Auftrag nicht lesbar.";
}

// Stops at the first failure and does not undo earlier steps. A later run can start over, since
// folders may already exist and files are replaced.
Ergebnis einrichten_schritte(const fs::path& programm, const fs::path& restic, const std::string& auftrag_pfad,
                             const std::string& sha256) {
  // The job: the reader shared with the other root helpers refuses links,
  // another user's or a writable file and a content its digest does not name.
  auto auftrag = platform::helferauftrag_lesen(auftrag_pfad, sha256, "");
  if (!auftrag) return std::unexpected(auftrag_fehler(auftrag.error()));
  auto geheim = helfer_geheim_lesen(auftrag->inhalt);
  if (!geheim) return std::unexpected("Auftrag ungültig.");
  // These checks carry the code below: std::stoul cannot fail on a sid that passed, and the sid
  // goes into the ACL text as it stands.
  if (!geraetename_pruefen(geheim->geraet) || !sid_pruefen(geheim->sid) || !passwort_pruefen(geheim->passwort))
    return std::unexpected("Auftrag ungültig.");
  const passwd* pw = ::getpwuid(static_cast<uid_t>(std::stoul(geheim->sid)));
  if (!pw) return std::unexpected("Auftrag ungültig.");
  // Copied at once, because getpwuid returns static storage that a later call may overwrite.
  const std::string nutzername = pw->pw_name;

  const fs::path install = helfer_installationsordner();
  KV_TRY(ordner_anlegen(install));
  if (::lchown(install.c_str(), 0, 0) != 0 || ::chmod(install.c_str(), 0755) != 0)
    return std::unexpected(rechte_fehler(install));
  // Removes ACL entries left on the folder, so that mode 0755 alone decides.
  KV_TRY(rechte_setzen(install, {"-b"}));

  // Only files nobody but root could have changed are installed.
  KV_TRY(geschuetzt_pruefen(programm));
  // Both sources are checked before either is copied, so a refused restic does not leave a newly
  // installed program behind.
  KV_TRY(geschuetzt_pruefen(restic));
  if (auto r = kopieren(programm, install / "korvane-sicherung"); !r)
    return std::unexpected("Programm konnte nicht kopiert werden (läuft gerade eine Sicherung?): " + r.error());
  if (auto r = kopieren(restic, install / "korvane-restic"); !r)
    return std::unexpected("restic konnte nicht kopiert werden: " + r.error());

  const fs::path daten = helfer_datenordner();
  const fs::path ausgabe = helfer_ausgabeordner();
  const fs::path auftragsordner = helfer_auftragsordner();
  const fs::path cache = daten / "cache";
  for (const auto& o : {daten, ausgabe, auftragsordner, cache}) KV_TRY(ordner_anlegen(o));
  // The user passes through daten, reads ausgabe and writes into auftrag;
  // konfig.json and the cache stay root's alone.
  KV_TRY(ordner_rechte(daten, 0700, nutzer_acl(geheim->sid, "--x", false)));
  // For files created here the group bits act as the ACL mask: with 0640 the inherited r-x shrinks
  // to r--, so the user can read the marker and the error text but not change them.
  KV_TRY(ordner_rechte(ausgabe, 0700, nutzer_acl(geheim->sid, "r-x", true)));
  KV_TRY(ordner_rechte(auftragsordner, 0700, nutzer_acl(geheim->sid, "rwx", true)));
  if (::lchown(cache.c_str(), 0, 0) != 0 || ::chmod(cache.c_str(), 0700) != 0) return std::unexpected(rechte_fehler(cache));
  KV_TRY(rechte_setzen(cache, {"-b"}));

  ::unlink((ausgabe / "einrichten-fehler.txt").c_str());
  // The record is written anew from its parsed fields, so unknown keys in the job do not reach
  // konfig.json.
  KV_TRY(ersetzen(daten / "konfig.tmp", daten / "konfig.json", geheim_json(*geheim), 0600));

  const fs::path dienst = dienst_pfad();
  const fs::path regel = polkit_regel_pfad();
  const auto dienst_fehler = [](const std::string& m) { return "Systemd-Dienst konnte nicht angelegt werden: " + m; };
  // The unit and rule folders are created if absent but keep their existing owner and mode, as
  // they belong to the system.
  for (const auto& o : {dienst.parent_path(), regel.parent_path()})
    if (auto r = ordner_anlegen(o); !r) return std::unexpected(dienst_fehler(r.error()));
  fs::path tmp = dienst;
  tmp += ".tmp";
  if (auto r = ersetzen(tmp, dienst, dienst_text(install / "korvane-sicherung"), 0644); !r)
    return std::unexpected(dienst_fehler(r.error()));
  tmp = regel;
  tmp += ".tmp";
  if (auto r = ersetzen(tmp, regel, polkit_regel_text(nutzername), 0644); !r) return std::unexpected(dienst_fehler(r.error()));
  // A test installs below its own root, where there is no systemd to tell.
  if (!test_einstellung("KORVANE_SYSTEMWURZEL")) {
    // systemd reads the new unit file only after a reload. A command that cannot be started and
    // one that exits with an error are reported separately.
    auto r = platform::prozess_ausfuehren("systemctl", {"daemon-reload"});
    if (!r) return std::unexpected(dienst_fehler(r.error()));
    if (r->exit_code != 0) return std::unexpected(dienst_fehler("systemctl daemon-reload endete mit " + std::to_string(r->exit_code)));
  }

  // Written last: a failed set-up leaves no marker or the earlier one.
  if (auto r = datei_schreiben(ausgabe / "eingerichtet.json", eingerichtet_schreiben({geheim->geraet, "1"}), 0640); !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace einrichten_intern

using namespace einrichten_intern;

// Despite its name, sid holds a decimal user id here. Ten digits suffice for 32 bits and cannot
// overflow stoull. 4294967295 is refused because as uid_t it equals -1, which chown takes as
// "leave unchanged". The account must also exist.
bool sid_pruefen(std::string_view sid) {
  if (sid.empty() || sid.size() > 10) return false;
  for (char c : sid)
    if (!ist_ziffer(c)) return false;
  const unsigned long long n = std::stoull(std::string(sid));
  if (n >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return false;
  return ::getpwuid(static_cast<uid_t>(n)) != nullptr;
}

// 20 to 200 ASCII letters and digits.
bool passwort_pruefen(std::string_view passwort) {
  if (passwort.size() < 20 || passwort.size() > 200) return false;
  for (char c : passwort)
    if (!ist_alnum(c)) return false;
  return true;
}

// Resolves links first, then checks the file and each folder above it: for /usr/bin/restic also
// /usr/bin, /usr and /. The folders matter because whoever can write to one can swap what lies in
// it. A missing file is refused too, since canonical fails.
Ergebnis geschuetzt_pruefen(const fs::path& datei) {
  const auto abgelehnt = [&] { return std::unexpected("Programm liegt nicht in einem geschützten Ordner: " + datei.string()); };
  std::error_code ec;
  fs::path weg = fs::canonical(datei, ec);
  if (ec) return abgelehnt();
  for (;;) {
    struct stat st {};
    if (::lstat(weg.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return abgelehnt();
    if (weg == weg.root_path()) return {};
    weg = weg.parent_path();
  }
}

std::string dienst_text(const fs::path& programm) {
  // ExecStart takes the path in double quotes with C-style escapes; "%"
  // starts a specifier and is doubled.
  std::string pfad;
  // A program at /opt/a%b is written as /opt/a%%b, and a quote gets a backslash in front.
  for (char c : programm.string()) {
    if (c == '\\' || c == '"') pfad += '\\';
    if (c == '%') pfad += '%';
    pfad += c;
  }
  // With Type=oneshot the start lasts until the helper exits, so TimeoutStartSec limits the whole
  // backup. There is no [Install] section, so enabling the unit would link it to nothing; it runs
  // on request.
  return "[Unit]\n"
         "Description=Korvane: Systemsicherung in die Cloud (wird von Korvane gestartet)\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=\"" +
         pfad +
         "\" --kv-systemsicherung\n"
         "TimeoutStartSec=12h\n"
         "Nice=5\n"
         "IOSchedulingClass=idle\n";
}

std::string polkit_regel_text(const std::string& nutzername) {
  // The name stands in the script as a JSON string, which JavaScript reads
  // as the same text whatever it holds.
  const std::string name = nlohmann::json(nutzername).dump(-1, ' ', true);
  // Unit, verb and user must all match. Otherwise the function returns nothing and polkit goes on
  // to its other rules, so stopping the unit, for example, gains no permission here.
  return "// Lets the user who set up the Korvane system backup start its helper.\n"
         "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
         "      action.lookup(\"unit\") == \"" +
         std::string(DIENST_NAME) +
         "\" &&\n"
         "      action.lookup(\"verb\") == \"start\" &&\n"
         "      subject.user == " +
         name +
         ") {\n"
         "    return polkit.Result.YES;\n"
         "  }\n"
         "});\n";
}

fs::path dienst_pfad() { return systemwurzel() / "etc" / "systemd" / "system" / DIENST_NAME; }

fs::path polkit_regel_pfad() { return systemwurzel() / "etc" / "polkit-1" / "rules.d" / "50-korvane-systemsicherung.rules"; }

// Appends the path as the last argument after the options. The helper's text is used if setfacl
// cannot be run, and the general rights message if it exits with an error.
Ergebnis rechte_setzen(const fs::path& pfad, const std::vector<std::string>& args) {
  std::vector<std::string> alle = args;
  alle.push_back(pfad.string());
  auto r = platform::prozess_ausfuehren("setfacl", alle);
  if (!r) return std::unexpected("setfacl: " + r.error());
  if (r->exit_code != 0) return std::unexpected(rechte_fehler(pfad));
  return {};
}

// Returns 0 on success and 2 on failure. The reason is written only if the output folder already
// exists as a real folder; lstat does not follow a link there. A failure to write it is ignored,
// so the exit code still reports the original problem.
int einrichten_mit(const fs::path& programm, const fs::path& restic, const std::string& auftrag_pfad,
                   const std::string& sha256) {
  auto r = einrichten_schritte(programm, restic, auftrag_pfad, sha256);
  if (r) return 0;
  const fs::path ausgabe = helfer_ausgabeordner();
  struct stat st {};
  if (::lstat(ausgabe.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    (void)datei_schreiben(ausgabe / "einrichten-fehler.txt", r.error(), 0640);
  return 2;
}

int helfer_einrichten(const std::string& auftrag_pfad, const std::string& sha256) {
  std::error_code ec;
  // The link names the file of the running program, independent of argv[0] and the working
  // directory.
  const fs::path selbst = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    // Taken before is_directory reuses ec and clears it.
    const std::string grund = ec.message();
    const fs::path ausgabe = helfer_ausgabeordner();
    if (fs::is_directory(ausgabe, ec)) (void)datei_schreiben(ausgabe / "einrichten-fehler.txt", grund, 0640);
    return 2;
  }
  fs::path restic = restic_pfad();
  // A bare command name is looked up first, because geschuetzt_pruefen needs the actual file to
  // check its folders.
  if (!restic.has_parent_path())
    if (auto gefunden = platform::programm_suchen(restic.string())) restic = *gefunden;
  return einrichten_mit(selbst, restic, auftrag_pfad, sha256);
}

}  // namespace kv::systemsicherung_win
