/*
 * Runs an rclone mount of the service's storage as a child process and keeps its record in
 * DriveState. drive_mount_run ends the previous mount, checks FUSE and the folder, starts rclone
 * and records pid, folder and log offset. drive_check uses that record to notice that the child
 * has ended or that the log shows a rejected login. A recorded mount that still runs is stopped by
 * mount_beenden, outside mount_sperre because that can take seconds. message_sperre may be taken
 * while mount_sperre is held, not the other way round.
 */
#include "cloud/laufwerk.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "basis/sprache.hpp"
#include "util/ergebnis.hpp"
#include "cloud/korvane_remote.hpp"
#include "cloud/rclone.hpp"
#include "framework/app.hpp"
#include "platform/kind_beenden.hpp"
#include "platform/prozess.hpp"
#include "util/leerraum.hpp"
#include "util/utf8.hpp"

namespace kv::cloud {

namespace fs = std::filesystem;

namespace {

constexpr auto SCHREIB_FRIST = std::chrono::seconds(10);  // for rclone to write out cached files
// Upper bound of one read in neue_logzeilen_lehnen_ab; a longer backlog is worked off over several
// drive_check calls, since log_offset moves on by what was read.
constexpr std::uint64_t LOG_HAPPEN = 512 * 1024;
constexpr auto ANLAUF = std::chrono::seconds(4);


ApiFehler ziel_fehler() {
  return ApiFehler::other("Bitte einen leeren Ordner mit vollständigem Pfad als Ziel wählen (nicht „/“).",
                          "Please choose an empty folder with a full path as the target (not “/”).");
}

void message_setzen(DriveState& d, std::optional<std::string> text) {
  std::lock_guard lock(d.message_sperre);
  d.message = std::move(text);
}

// A space in a path stands in mountinfo as \040, which gives 0 * 64 + 4 * 8 + 0 = 32. A backslash
// without three octal digits after it is copied unchanged.
std::string oktal_aufloesen(std::string_view roh) {
  std::string out;
  for (std::size_t i = 0; i < roh.size(); ++i) {
    const auto ziffer = [&](std::size_t j) { return j < roh.size() && roh[j] >= '0' && roh[j] <= '7'; };
    if (roh[i] == '\\' && ziffer(i + 1) && ziffer(i + 2) && ziffer(i + 3)) {
      out.push_back(static_cast<char>((roh[i + 1] - '0') * 64 + (roh[i + 2] - '0') * 8 + (roh[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(roh[i]);
    }
  }
  return out;
}

struct Einhaengung {
  std::string typ, quelle;
};

// The topmost mount on the folder from /proc/self/mountinfo (octal escapes undone).
std::optional<Einhaengung> einhaengung_an(const std::string& ziel) {
  std::ifstream in("/proc/self/mountinfo");
  std::optional<Einhaengung> gefunden;
  for (std::string zeile; std::getline(in, zeile);) {
    std::vector<std::string_view> felder;
    for (std::string_view rest = zeile; !rest.empty();) {
      auto leer = rest.find(' ');
      felder.push_back(rest.substr(0, leer));
      rest = leer == std::string_view::npos ? std::string_view() : rest.substr(leer + 1);
    }
    if (felder.size() < 5 || oktal_aufloesen(felder[4]) != ziel) continue;
    Einhaengung e;
    // The number of optional fields before the "-" varies, so the separator is searched for; type
    // and source are the two fields after it.
    for (std::size_t i = 5; i + 2 < felder.size(); ++i)
      if (felder[i] == "-") {
        e = {std::string(felder[i + 1]), oktal_aufloesen(felder[i + 2])};
        break;
      }
    // No break here: a later line for the same folder replaces an earlier one, and the last one
    // listed is on top.
    gefunden = std::move(e);
  }
  return gefunden;
}

bool in_mountinfo(const std::string& ziel) { return einhaengung_an(ziel).has_value(); }

// rclone processes serving a mount of the service's remote on the folder.
std::vector<pid_t> rclone_mounts_auf(const std::string& ziel) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string roh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool mount = false, quelle = false, punkt = false;
    for (std::string_view rest = roh; !rest.empty();) {
      auto null = rest.find('\0');
      const std::string_view arg = rest.substr(0, null);
      mount |= arg == "mount";
      quelle |= arg.starts_with("korvane:");
      punkt |= arg == ziel;
      rest = null == std::string_view::npos ? std::string_view() : rest.substr(null + 1);
    }
    // The word mount, a source starting with korvane: and this exact folder must occur together,
    // so a mount of the remote on another folder is left out.
    if (mount && quelle && punkt) out.push_back(pid);
  }
  return out;
}

// Asks the mount table first, so a folder that is already released starts no process. -z detaches
// at once even while files in it are open; the result is not checked.
void aushaengen_wenn_noetig(const std::string& ziel) {
  if (ziel.empty() || !in_mountinfo(ziel)) return;
  (void)platform::prozess_ausfuehren("fusermount3", {"-uz", ziel});
}

// The order matters: rclone is ended first and gets its time to write cached files, and the folder
// is unmounted afterwards if it is still listed.
void mount_beenden(const DriveMount& m) {
  platform::kind_beenden(m.pid, std::chrono::duration_cast<std::chrono::milliseconds>(SCHREIB_FRIST));
  aushaengen_wenn_noetig(m.target);
}

fs::path log_datei() { return lokaler_datenordner() / "logs" / "laufwerk.log"; }

// A missing log counts as 0, so a first mount's messages are read from the beginning of the file.
std::uint64_t dateigroesse(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool zeigt_abgelehnte_anmeldung(std::string_view zeile) {
  return zeile.find("401 Unauthorized") != std::string_view::npos ||
         (zeile.find("401 ") != std::string_view::npos && zeile.find("Unauthorized") != std::string_view::npos);
}

// New log bytes since the mount's offset (at most 512 KiB); moves the offset
// past the last whole line read. True when one of them shows a rejected login.
bool neue_logzeilen_lehnen_ab(DriveMount& m) {
  std::ifstream in(log_datei(), std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(m.log_offset));
  if (!in) return false;
  std::string stueck(LOG_HAPPEN, '\0');
  in.read(stueck.data(), static_cast<std::streamsize>(stueck.size()));
  stueck.resize(static_cast<std::size_t>(in.gcount()));
  auto letzte = stueck.rfind('\n');
  if (letzte == std::string::npos && stueck.size() < LOG_HAPPEN) return false;  // a line still being written
  // With "abc\nde" ganz is 4 and "de" is read again next time. A full piece without any line end
  // is taken whole, otherwise the offset would stay there for good.
  const std::size_t ganz = letzte == std::string::npos ? stueck.size() : letzte + 1;
  // Counts raw file bytes, hence before the text is cleaned. It moves even if a line below
  // matches, so the same rejection is not reported twice.
  m.log_offset += ganz;
  const std::string text = utf8::ersetzen(std::string_view(stueck).substr(0, ganz));
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    if (zeigt_abgelehnte_anmeldung(rest.substr(0, nl))) return true;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return false;
}

// The reason a mount ended at once, from what its rclone wrote to the log
// after `ab` (the log's size before it started), never an earlier mount's.
std::string einbinde_detail(std::uint64_t ab) {
  // Searches from the end, so the last line with ERROR or Fatal gives the reason. A line "ERROR :
  // mount failed: permission denied" is cut after its last ": " to "permission denied".
  std::ifstream in(log_datei(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(ab));
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  text = utf8::ersetzen(text);
  std::string_view rest = text;
  while (!rest.empty()) {
    if (rest.back() == '\n') rest.remove_suffix(1);
    auto anfang = rest.rfind('\n');
    std::string_view zeile = rest.substr(anfang == std::string_view::npos ? 0 : anfang + 1);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    if (zeile.find("ERROR") != std::string_view::npos || zeile.find("Fatal") != std::string_view::npos) {
      auto t = zeile.rfind(": ");
      return std::string(t == std::string_view::npos ? zeile : zeile.substr(t + 2));
    }
    rest = anfang == std::string_view::npos ? std::string_view() : rest.substr(0, anfang);
  }
  return "Details in laufwerk.log";
}

// A folder that exists already is no error and gets the mode too; parents created on the way keep
// the default one.
std::expected<void, ApiFehler> ordner_0700(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  ::chmod(p.c_str(), 0700);
  return {};
}

}  // namespace

// An empty HOME counts as unset. If the password database gives nothing either, the result is the
// relative "Korvane", which ziel_ableiten refuses.
std::string standard_ziel() {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty())
    if (const passwd* pw = ::getpwuid(::getuid())) h = pw->pw_dir;
  return (fs::path(h) / "Korvane").string();
}

// A relative XDG_STATE_HOME is ignored like an unset one. The home folder is then the parent of
// standard_ziel: /home/x/Korvane gives /home/x.
fs::path lokaler_datenordner() {
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') return fs::path(s) / "ch.korvane.download";
  return fs::path(standard_ziel()).parent_path() / ".local" / "state" / "ch.korvane.download";
}

// A missing key keeps its default, but one of the wrong type discards the whole object: {"target":
// "/a", "auto": 1} yields the plain defaults, without /a.
DriveConfig drive_config_aus_json(const nlohmann::json& v) {
  DriveConfig c{standard_ziel(), "perso", false};
  if (!v.is_object()) return c;
  DriveConfig r = c;
  if (auto it = v.find("target"); it != v.end()) {
    if (!it->is_string()) return c;
    r.target = it->get<std::string>();
  }
  if (auto it = v.find("scope"); it != v.end()) {
    if (!it->is_string()) return c;
    r.scope = it->get<std::string>();
  }
  if (auto it = v.find("auto"); it != v.end()) {
    if (!it->is_boolean()) return c;
    r.autom = it->get<bool>();
  }
  return r;
}

nlohmann::ordered_json drive_config_json(const DriveConfig& c) {
  return {{"target", c.target}, {"scope", c.scope}, {"auto", c.autom}};
}

DriveConfig drive_config_load(framework::App& app) {
  auto store = app.store();
  if (!store) return drive_config_aus_json(nullptr);
  auto v = (*store)->get("laufwerk");
  return drive_config_aus_json(v ? *v : nlohmann::json());
}

std::expected<void, ApiFehler> drive_config_save(framework::App& app, const DriveConfig& c) {
  auto store = app.store();
  if (!store) return std::unexpected(ApiFehler::other(store.error()));
  if (auto r = (*store)->setzen_und_speichern_geordnet("laufwerk", drive_config_json(c)); !r)
    return std::unexpected(ApiFehler::other(r.error()));
  return {};
}

FuseBefund fuse_present() {
  std::error_code ec;
  if (fs::exists("/dev/fuse", ec) && platform::programm_suchen("fusermount3")) return {true, std::nullopt};
  return {false, text_nach_sprache("Für Laufwerke braucht Linux einmalig FUSE 3 (Paket „fuse3“, z. B. „sudo apt install fuse3“).",
                                   "For drives, Linux needs FUSE 3 once (package “fuse3”, e.g. “sudo apt install fuse3”).")};
}

// For example " /home/x/../y/ " is trimmed, normalised to "/home/y/" and ends as "/home/y". The
// trailing "/" has to go because einhaengung_an compares the folder exactly.
std::expected<fs::path, ApiFehler> ziel_ableiten(std::string_view target) {
  std::string_view t = leerraum::unicode_trimmen(target);
  if (t.empty() || t.front() != '/' || t.find('\0') != std::string_view::npos) return std::unexpected(ziel_fehler());
  std::string normal = fs::path(t).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  // Tested after normalising, because "/a/.." becomes "/" as well.
  if (normal == "/") return std::unexpected(ziel_fehler());
  return fs::path(normal);
}

bool ist_eingehaengt(const fs::path& ziel) { return in_mountinfo(ziel.string()); }

std::expected<void, ApiFehler> ziel_pruefen(const fs::path& ziel) {
  // An empty file system mounted here would pass the emptiness test below, so the mount table is
  // asked first.
  if (ist_eingehaengt(ziel)) return std::unexpected(ziel_fehler());
  std::error_code ec;
  if (!fs::exists(ziel, ec)) {
    fs::create_directories(ziel, ec);
    if (ec) return std::unexpected(ApiFehler::io(ec.message()));
    return {};
  }
  if (!fs::is_directory(ziel, ec) || !fs::is_empty(ziel, ec) || ec) return std::unexpected(ziel_fehler());
  return {};
}

std::string ende_text(int status) {
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "exit code: " + std::to_string(WEXITSTATUS(status));
}

void drive_stop(DriveState& d) {
  // The record is taken out under the lock and ended outside it, since the wait can last ten
  // seconds. A second caller finds it empty and does nothing, so one pid is not ended twice.
  std::optional<DriveMount> m;
  {
    std::lock_guard lock(d.mount_sperre);
    m.swap(d.mount);
  }
  if (m) mount_beenden(*m);
}

void alte_einhaengung_loesen(DriveState& d) {
  // No DriveMount survives the run that made it, so the stored configuration and the mount table
  // take its place. Type and source are compared so that a foreign mount on that folder is left
  // alone.
  auto ziel = ziel_ableiten(drive_config_load(d.app).target);
  if (!ziel) return;
  auto e = einhaengung_an(ziel->string());
  // rclone names the source "korvane:..." or, for a remote defined in its
  // environment, "korvane{hash}:...".
  if (!e || e->typ != "fuse.rclone" || !(e->quelle.starts_with("korvane:") || e->quelle.starts_with("korvane{"))) return;
  for (pid_t pid : rclone_mounts_auf(ziel->string()))
    platform::kind_beenden(pid, std::chrono::duration_cast<std::chrono::milliseconds>(SCHREIB_FRIST));
  aushaengen_wenn_noetig(ziel->string());
}

void drive_stop_beim_beenden(DriveState& d) {
  // If another thread holds the lock, the exit goes on without stopping the mount;
  // alte_einhaengung_loesen can end it at the next start.
  std::unique_lock lock(d.mount_sperre, std::try_to_lock);
  if (!lock.owns_lock() || !d.mount) return;
  DriveMount m = *d.mount;
  d.mount.reset();
  lock.unlock();
  mount_beenden(m);
}

nlohmann::ordered_json drive_check(DriveState& d) {
  std::unique_lock lock(d.mount_sperre);
  if (d.mount) {
    int status = 0;
    // waitpid also reaps the child, after which its pid may be given to another process. The
    // record is therefore cleared below and that pid is not signalled again.
    if (::waitpid(d.mount->pid, &status, WNOHANG) == d.mount->pid) {
      message_setzen(d, text_nach_sprache("Laufwerk wurde getrennt (rclone beendet, ", "Drive was disconnected (rclone ended, ") +
                            ende_text(status) + ").");
      // A dead rclone leaves its mount point behind until it is unmounted.
      aushaengen_wenn_noetig(d.mount->target);
      d.mount.reset();
    }
  }
  if (d.mount && neue_logzeilen_lehnen_ab(*d.mount)) {
    // drive_stop locks mount_sperre itself, and a second lock by the same thread would be
    // undefined. Another thread may change the mount in between, so the status below reads d.mount
    // afresh.
    lock.unlock();
    drive_stop(d);
    message_setzen(d, text_nach_sprache(
                          "Laufwerk getrennt: Der Server hat die Anmeldung abgelehnt – Kennwort geändert? Bitte neu anmelden.",
                          "Drive disconnected: the server rejected the login – password changed? Please sign in again."));
    lock.lock();
  }
  const FuseBefund fuse = fuse_present();
  nlohmann::ordered_json s;
  s["mounted"] = d.mount.has_value();
  s["target"] = d.mount ? nlohmann::ordered_json(d.mount->target) : nullptr;
  s["scope"] = d.mount ? nlohmann::ordered_json(d.mount->scope) : nullptr;
  {
    std::lock_guard ml(d.message_sperre);
    s["message"] = d.message ? nlohmann::ordered_json(*d.message) : nullptr;
  }
  s["driverOk"] = fuse.ok;
  s["driverHint"] = fuse.hinweis ? nlohmann::ordered_json(*fuse.hinweis) : nullptr;
  s["config"] = drive_config_json(drive_config_load(d.app));
  return s;
}

std::expected<nlohmann::ordered_json, ApiFehler> drive_mount_run(DriveState& d, const DriveConfig& c,
                                                                 const std::string& benutzer, const Geheim& passwort,
                                                                 const std::optional<std::string>& geraete_kopf) {
  message_setzen(d, std::nullopt);
  bool lief;
  {
    std::lock_guard lock(d.mount_sperre);
    lief = d.mount.has_value();
  }
  // Ending the old mount comes before ziel_pruefen, which refuses a mount point; otherwise
  // mounting the same folder again would fail.
  if (lief) drive_stop(d);
  if (auto fuse = fuse_present(); !fuse.ok) return std::unexpected(ApiFehler::other(*fuse.hinweis));
  const std::string scope = c.scope == "alles" ? "alles" : "perso";
  KV_TRY_ASSIGN(const fs::path ziel, ziel_ableiten(c.target));
  KV_TRY(ziel_pruefen(ziel));
  KV_TRY_ASSIGN(const Geheim obscured, rclone_obscure(passwort));
  const fs::path cache = lokaler_datenordner() / "rclone";
  KV_TRY(ordner_0700(cache));
  KV_TRY(ordner_0700(log_datei().parent_path()));

  RcloneBefehl b;
  b.programm = rclone_exe_path();
  b.args = rclone_grundargumente();
  // The remote exists only in the environment, so --config points to /dev/null. The credentials
  // are not among these arguments, which can be read in /proc; korvane_remote_env puts them into
  // the environment.
  for (std::string a : {std::string("mount"), std::string(scope == "alles" ? "korvane:/" : "korvane:/Persoenlich"),
                        ziel.string(), std::string("--config"), std::string("/dev/null"), std::string("--vfs-cache-mode"),
                        std::string("writes"), std::string("--vfs-cache-max-size"), std::string("2G"),
                        std::string("--dir-cache-time"), std::string("30s"), std::string("--low-level-retries"),
                        std::string("1"), std::string("--cache-dir"), cache.string(), std::string("--log-level"),
                        std::string("NOTICE"), std::string("--log-file"), log_datei().string(), std::string("--user-agent"),
                        std::string("korvane-client/" KV_VERSION " rclone")})
    b.args.push_back(std::move(a));
  KV_TRY(korvane_remote_env(b, benutzer, obscured, geraete_kopf));
  const std::uint64_t log_vorher = dateigroesse(log_datei());
  auto pid = platform::prozess_starten(b.programm, b.args, b.umgebung);
  if (!pid)
    return std::unexpected(ApiFehler::other(text_nach_sprache("rclone konnte nicht gestartet werden (", "rclone couldn't be started (") +
                                            pid.error() + ")."));
  std::this_thread::sleep_for(ANLAUF);
  int status = 0;
  // rclone mount stays in the foreground while the mount lives, so a child that hasn't ended by
  // now counts as mounted. One that has ended is reaped here and needs no kind_beenden.
  if (::waitpid(*pid, &status, WNOHANG) == *pid) {
    aushaengen_wenn_noetig(ziel.string());
    return std::unexpected(ApiFehler::other(text_nach_sprache("Laufwerk konnte nicht eingebunden werden. ",
                                                              "Drive couldn't be mounted. ") +
                                            einbinde_detail(log_vorher)));
  }
  DriveMount neu{*pid, ziel.string(), scope, dateigroesse(log_datei())};
  std::optional<DriveMount> alt;
  {
    std::lock_guard lock(d.mount_sperre);
    // The lock was free during the start, so another call may have recorded a mount meanwhile. It
    // is swapped out here and ended outside the lock.
    alt = std::exchange(d.mount, neu);
  }
  if (alt) mount_beenden(*alt);
  // Stores the derived folder and the scope actually used. A failure leaves the mount running and
  // shows up as the message in the status returned below.
  if (auto r = drive_config_save(d.app, DriveConfig{ziel.string(), scope, c.autom}); !r) message_setzen(d, api_fehler_text(r.error()));
  return drive_check(d);
}

}  // namespace kv::cloud
