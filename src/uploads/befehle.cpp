/*
 * Turns the page's upload commands into changes of one shared upload list. Enqueueing walks the
 * chosen paths into a flat set of files, judges each by its name, builds the entries outside the
 * lock and then appends them under the list's mutex before calling upload_naechster. Whether a
 * personal folder was given decides the path: the free area filters by ending and hidden names,
 * the personal area skips a few names and checks the space first. Canceling and clearing change
 * the same list under the same mutex.
 */
#include "uploads/befehle.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "api/dateien.hpp"
#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "framework/app.hpp"
#include "uploads/liste.hpp"

namespace kv::uploads {

namespace fs = std::filesystem;

namespace {

// Lower case and without the dot, because frei_abgelehnt lowers the name before comparing. An
// upper-case entry would never match.
constexpr std::array<std::string_view, 39> programm_endungen = {
    "exe", "com", "bat", "cmd", "scr", "pif", "msi", "msp", "dll", "sys", "cpl", "lnk", "ps1",
    "psm1", "vbs", "vbe", "js", "jse", "wsf", "wsh", "hta", "jar", "apk", "sh", "bash", "py",
    "pl", "php", "rb", "elf", "bin", "run", "deb", "rpm", "app", "dmg", "reg", "iso", "img"};

// Also the reply of upload_endungen, so a change here reaches both the check and the page.
constexpr std::array<std::string_view, 36> medien_endungen = {
    "mp3", "m4a", "m4b", "aac", "flac", "alac", "ogg", "oga", "opus", "wav", "wma", "aiff",
    "aif", "ape", "wv", "mka", "dsf", "dff", "mp4", "m4v", "mkv", "avi", "mov", "wmv",
    "webm", "mpg", "mpeg", "mpe", "ts", "m2ts", "mts", "vob", "flv", "3gp", "ogv", "divx"};

template <std::size_t N>
bool enthalten(const std::array<std::string_view, N>& liste, std::string_view w) {
  return std::find(liste.begin(), liste.end(), w) != liste.end();
}

std::string klein(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Keeps empty pieces and returns at least one: "a//b" gives "a", "" and "b", and "" gives one
// empty piece, so back() is valid on the result. The pieces are views into s, which must outlive
// them.
std::vector<std::string_view> teilen(std::string_view s, char t) {
  std::vector<std::string_view> out;
  std::size_t a = 0;
  for (;;) {
    auto e = s.find(t, a);
    out.push_back(s.substr(a, e == std::string::npos ? std::string::npos : e - a));
    if (e == std::string::npos) return out;
    a = e + 1;
  }
}

// name equals the lower-case wort when case is ignored.
bool name_ist(std::string_view name, std::string_view wort) {
  if (name.size() != wort.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != wort[i]) return false;
  }
  return true;
}

// System files and names with an empty, "." or ".." segment stay out of the personal area.
bool persoenlich_uebersprungen(std::string_view relativ) {
  // Only the last segment is compared with the system file names; a folder called "thumbs.db"
  // doesn't cause a skip.
  const auto strich = relativ.rfind('/');
  const std::string_view name = relativ.substr(strich == std::string_view::npos ? 0 : strich + 1);
  if (name_ist(name, ".ds_store") || name_ist(name, "thumbs.db") || name_ist(name, "desktop.ini")) return true;
  for (std::size_t a = 0;;) {
    const auto e = relativ.find('/', a);
    const auto segment = relativ.substr(a, e == std::string_view::npos ? std::string_view::npos : e - a);
    if (segment.empty() || segment == "." || segment == "..") return true;
    if (e == std::string_view::npos) return false;
    a = e + 1;
  }
}

// The refusal of a file in the free area, if any.
std::optional<std::string> frei_abgelehnt(std::string_view relativ) {
  auto segmente = teilen(relativ, '/');
  // Leaves out the last segment, the file itself, which gets its own message below. The test for
  // empty comes first because front() needs a character.
  for (std::size_t i = 0; i + 1 < segmente.size(); ++i)
    if (segmente[i].empty() || segmente[i].front() == '.')
      return text_nach_sprache("Versteckte Ordner sind nicht erlaubt.", "Hidden folders are not allowed.");
  const std::string_view name = segmente.back();
  if (!name.empty() && name.front() == '.')
    return text_nach_sprache("Versteckte Dateien sind nicht erlaubt.", "Hidden files are not allowed.");
  // Must stay a named variable: teile holds views into it.
  const std::string name_klein = klein(name);
  auto teile = teilen(name_klein, '.');
  if (teile.size() < 2) return text_nach_sprache("Datei ohne Endung.", "File without extension.");
  // Every part after the first dot is checked, so "film.exe.mp4" is refused despite its last
  // ending. The part before it is free, so "run.mp3" passes.
  for (std::size_t i = 1; i < teile.size(); ++i)
    if (enthalten(programm_endungen, teile[i]))
      return text_nach_sprache("Programme und Skripte sind nicht erlaubt.", "Programs and scripts are not allowed.");
  if (!enthalten(medien_endungen, teile.back()))
    return text_nach_sprache("Nur Audio- und Videodateien sind erlaubt.", "Only audio and video files are allowed.");
  return std::nullopt;
}

// Commands run this before they dereference k.state.uploads.
app::BefehlErgebnis mit_liste(app::Befehlskontext& k) {
  if (!k.state.uploads) return std::unexpected(ApiFehler::other("Upload list missing"));
  return app::ok();
}

}  // namespace

// Units are steps of 1024: 1572864 bytes are 1536 KB, shown as "1.5 MB".
std::string groesse_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* einheiten[] = {"KB", "MB", "GB", "TB"};
  double w = static_cast<double>(bytes) / 1024.0;
  std::size_t i = 0;
  // The limit on i keeps the index inside einheiten; beyond TB the number just grows, as in
  // "1024.0 TB".
  while (w >= 1024.0 && i < 3) {
    w /= 1024.0;
    ++i;
  }
  char b[64];
  std::snprintf(b, sizeof b, "%.1f %s", w, einheiten[i]);
  return b;
}

// Mixes process id, call counter and clock. The counter makes the mix differ even when two calls
// read the same time, and being atomic it gives no two threads the same count.
std::string stapelname() {
  static std::atomic<std::uint64_t> zaehler{0};
  std::uint64_t c = zaehler.fetch_add(1);
  auto seit = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t nanos =
      seit.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(seit).count());
  std::uint64_t w = (static_cast<std::uint64_t>(::getpid()) << 40) ^ (c * 11400714819323198485ull) ^ nanos;
  std::string out = "u";
  // A fixed twelve rounds keep the length constant: a small w is filled up with "0", and what is
  // left of a large one is dropped.
  for (int i = 0; i < 12; ++i) {
    out.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[w % 36]);
    w /= 36;
  }
  return out;
}

app::BefehlErgebnis enqueue_uploads(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto pfade, k.arg<std::vector<std::string>>("paths"));
  KV_TRY_ASSIGN(auto perso_dir, k.arg_optional<std::string>("persoDir"));
  KV_TRY_ASSIGN(auto frei, k.arg_optional<std::uint64_t>("free"));
  KV_TRY(mit_liste(k));
  if (perso_dir) KV_TRY(api::nur_persoenlich(*perso_dir));
  KV_TRY(gewaehlte_pfade_einloesen(k.app, pfade));

  // The personal area's skips depend on the names alone: they are found
  // while the sizes of a large walk are still being read.
  GefundeneDateien dateien;
  // One flag per file, at the same index as in dateien. The walk calls the lambda once for each
  // path, even one that yields nothing, and it resumes at the first file without a flag. So the
  // flags are complete when the loop ends.
  std::vector<bool> aus_dem_weg;
  const auto ueberspringen_finden = [&] {
    for (std::size_t i = aus_dem_weg.size(); i < dateien.size(); ++i)
      aus_dem_weg.push_back(persoenlich_uebersprungen(dateien.relativ(i)));
  };
  for (const auto& p : pfade) {
    fs::path pfad = fs::path(p).lexically_normal();
    if (pfad.has_relative_path() && !pfad.has_filename()) pfad = pfad.parent_path();  // "a/b/" is "a/b"
    // The root "/" has no file name. Its files get names that begin with "/", and both areas turn
    // away that empty first segment.
    auto name = pfad.filename().string();
    ordner_durchlaufen(pfad.string(), name.empty() ? std::string() : dateiname_sicher(name), dateien,
                       perso_dir ? std::function<void()>(ueberspringen_finden) : std::function<void()>());
  }

  std::uint64_t angenommen = 0, uebersprungen = 0, summe = 0;
  std::vector<UploadEintrag> neu;
  if (!perso_dir) {
    neu.reserve(dateien.size());
    // Made once per call, so all files enqueued together share it.
    const std::string stapel = stapelname();
    for (std::size_t i = 0; i < dateien.size(); ++i) {
      const std::string_view relativ = dateien.relativ(i);
      UploadEintrag e;
      e.size = dateien.groesse(i);
      e.ziel = api::UploadFrei{stapel};
      if (auto grund = frei_abgelehnt(relativ)) {
        // A slash means the file came from a folder: "Album/cover.jpg" is only counted as skipped.
        // A file picked by itself, such as "notiz.txt", stays in the list as Rejected with its
        // reason, and counts as neither accepted nor skipped.
        if (relativ.find('/') != std::string_view::npos) {
          ++uebersprungen;
          continue;
        }
        e.state = UploadStatus::Rejected;
        e.message = std::move(*grund);
      } else {
        ++angenommen;
      }
      e.name = relativ;
      e.lokal = dateien.lokal(i);
      neu.push_back(std::move(e));
    }
  } else {
    // The space is checked before any entry is built.
    for (std::size_t i = 0; i < dateien.size(); ++i) {
      if (aus_dem_weg[i]) {
        ++uebersprungen;
        continue;
      }
      summe += dateien.groesse(i);
      ++angenommen;
    }
    // A selection that exactly fills the space passes. One that is too large is refused whole,
    // before the list is touched.
    if (frei && summe > *frei)
      return std::unexpected(
          ApiFehler::other("Nicht genug Platz: " + groesse_text(summe) + " ausgewählt, " + groesse_text(*frei) + " frei.",
                           "Not enough space: " + groesse_text(summe) + " selected, " + groesse_text(*frei) + " free."));
    neu.reserve(angenommen);
    for (std::size_t i = 0; i < dateien.size(); ++i) {
      if (aus_dem_weg[i]) continue;
      UploadEintrag e;
      e.size = dateien.groesse(i);
      e.ziel = api::UploadPersoenlich{*perso_dir};
      e.name = dateien.relativ(i);
      e.lokal = dateien.lokal(i);
      neu.push_back(std::move(e));
    }
  }
  auto& l = *k.state.uploads;
  {
    // Ids are drawn under the same lock as the append, so they rise in list order and two calls
    // can't draw the same one.
    std::lock_guard lock(l.mutex);
    for (auto& e : neu) {
      e.id = l.naechste_id++;
      l.eintraege.push_back(std::move(e));
    }
  }
  upload_naechster(k.state.uploads);
  return app::ok({{"accepted", angenommen}, {"skipped", uebersprungen}});
}

app::BefehlErgebnis uploads(app::Befehlskontext& k) {
  KV_TRY(mit_liste(k));
  return app::ok(uploads_json(*k.state.uploads));
}

// An unknown id or an entry that is no longer unfinished changes nothing and still returns ok, so
// a cancel that comes too late is no error.
app::BefehlErgebnis cancel_upload(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::uint64_t>("id"));
  KV_TRY(mit_liste(k));
  auto& l = *k.state.uploads;
  {
    std::lock_guard lock(l.mutex);
    for (auto& e : l.eintraege) {
      if (e.id != id) continue;
      if (e.unfertig()) {
        // Stopped before the handle is emptied; the other way round there would be nothing left to
        // stop.
        e.aufgabe.abbrechen();
        e.aufgabe = {};
        e.state = UploadStatus::Canceled;
        e.speed = 0;
        e.message = text_nach_sprache("Abgebrochen", "Canceled");
      }
      break;
    }
  }
  upload_naechster(k.state.uploads);
  return app::ok();
}

// Entries that stay keep their ids, so an id the page already holds still works for cancel_upload.
app::BefehlErgebnis clear_uploads(app::Befehlskontext& k) {
  KV_TRY(mit_liste(k));
  auto& l = *k.state.uploads;
  {
    std::lock_guard lock(l.mutex);
    std::erase_if(l.eintraege, [](const UploadEintrag& e) { return !e.unfertig(); });
  }
  uploads_melden(l);
  return app::ok();
}

// Needs no upload list, hence no call of mit_liste.
app::BefehlErgebnis upload_endungen(app::Befehlskontext&) {
  auto a = framework::AntwortJson::array();
  for (auto e : medien_endungen) a.push_back(std::string(e));
  return app::ok(std::move(a));
}

}  // namespace kv::uploads
