/*
 * Turns the page's download commands into changes of the shared job queue in
 * k.state.warteschlange. The central path is enqueue: it settles the target folder, checks target
 * and items, expands folders over the service into a flat file list, then appends one job for each
 * file under the queue's mutex and wakes the queue. Checking and listing come before the first
 * append, so a call that fails there adds no job. The remaining commands answer the target folder
 * or the job list, or hand a job id or the whole queue to the queue's own operations.
 */
#include "downloads/befehle.hpp"

#include <deque>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "downloads/jobpfade.hpp"
#include "downloads/namen.hpp"
#include "downloads/warteschlange.hpp"
#include "downloads/zielordner.hpp"
#include "settings/settings.hpp"

namespace kv::downloads {

namespace fs = std::filesystem;

namespace {

struct Gesammelt {
  std::string remote;
  fs::path lokal;
  std::uint64_t size = 0;
};

// Files of the items in order; a folder is expanded breadth first before the
// next item, leaving out the entries whose names no job could carry.
std::expected<std::vector<Gesammelt>, ApiFehler> sammeln(Dateidienst* dienst, const std::vector<EnqueueItem>& items,
                                                         const fs::path& ziel, std::stop_token stop) {
  std::vector<Gesammelt> dateien;
  for (const auto& item : items) {
    // Compared exactly, so "/Upload/a.iso" is not skipped here; items_pruefen passes over the same
    // string and refuses what lies below it.
    if (item.path == "/Upload") continue;
    fs::path lokal = ziel / dateiname_bereinigen(letzter_pfadteil(item.path));
    if (!item.isDir) {
      dateien.push_back({item.path, lokal, item.size});
      continue;
    }
    std::deque<std::pair<std::string, fs::path>> ordner{{item.path, lokal}};
    while (!ordner.empty()) {
      auto [remote, lokaler_ordner] = std::move(ordner.front());
      ordner.pop_front();
      // Checked only when a folder has to be listed, so a selection of plain files can be queued
      // without a service.
      if (!dienst) return std::unexpected(ApiFehler::not_logged_in());
      auto zeilen = dienst->verzeichnis_listen(remote, stop);
      // Stands before create_directories, so a forbidden folder gets no local folder of its own;
      // the folders waiting behind it are still listed.
      if (!zeilen && zeilen.error().art == ApiFehler::Art::Forbidden) continue;
      if (!zeilen) return std::unexpected(zeilen.error());
      std::error_code ec;
      // Also runs for an empty listing: an empty service folder becomes an empty local one, though
      // it yields no job.
      fs::create_directories(lokaler_ordner, ec);
      if (ec) return std::unexpected(ApiFehler::io(ec.message()));
      // Stripped so that the join below gives exactly one slash: "/Filme/Serie/" and "a.mkv"
      // become "/Filme/Serie/a.mkv".
      std::string basis = remote;
      while (!basis.empty() && basis.back() == '/') basis.pop_back();
      for (const auto& z : *zeilen) {
        std::string kind = basis + "/" + z.name;
        fs::path kind_lokal = lokaler_ordner / dateiname_bereinigen(z.name);
        // A name no job could carry is left out alone; the rest of the folder comes.
        if (z.isDir) {
          if (server_pfad_pruefen(kind) && lokaler_ordner_pruefen(kind_lokal))
            ordner.emplace_back(std::move(kind), std::move(kind_lokal));
        } else if (job_pfade_pruefen(kind, kind_lokal.string(), z.name)) {
          dateien.push_back({std::move(kind), std::move(kind_lokal), z.size});
        }
      }
    }
  }
  return dateien;
}

// Refuses an item outside the personal area and the archive before anything
// is listed or created. A folder may be named with trailing slashes.
std::expected<void, ApiFehler> items_pruefen(const std::vector<EnqueueItem>& items) {
  for (const auto& item : items) {
    if (item.path == "/Upload") continue;
    std::string_view pfad = item.path;
    // Files keep a trailing slash, so "/Persoenlich/" sent as a file is refused; a folder "/"
    // stays one character long.
    if (item.isDir)
      while (pfad.size() > 1 && pfad.back() == '/') pfad.remove_suffix(1);
    if (auto r = server_pfad_pruefen(pfad); !r) return r;
  }
  return {};
}

// Taken: something lies there, or an active job already has this target. Call under the lock.
bool belegt(const Warteschlange& w, const fs::path& lokal) {
  // symlink_status does not follow links, so a dangling link counts as taken. If the status cannot
  // be read, the disk check finds nothing and the jobs decide.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(lokal, ec))) return true;
  for (const auto& j : w.jobs)
    if (ist_aktiv(j.info.state) && fs::path(j.info.localPath) == lokal) return true;
  return false;
}

// op returns nothing, so the page gets the same empty answer for an unknown id as for a known one.
app::BefehlErgebnis mit_id(app::Befehlskontext& k, void (*op)(Warteschlange&, std::uint64_t)) {
  KV_TRY_ASSIGN(auto id, k.arg<std::uint64_t>("id"));
  op(*k.state.warteschlange, id);
  return app::ok();
}

}  // namespace

std::expected<EnqueueItem, std::string> enqueue_item_lesen(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"path", "isDir", "size"});
  if (!d) return std::unexpected(d.error());
  if (!d->feld("path")) return std::unexpected(std::string("missing field `path`"));
  if (!d->feld("isDir")) return std::unexpected(std::string("missing field `isDir`"));
  EnqueueItem item;
  KV_TRY_ASSIGN(item.path, json::lesen<std::string>(*d->feld("path")));
  KV_TRY_ASSIGN(item.isDir, json::lesen<bool>(*d->feld("isDir")));
  KV_TRY_ASSIGN(item.size, d->lesen_oder<std::uint64_t>("size", 0));
  return item;
}

app::BefehlErgebnis target_dir(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto ordner, zielordner_aufloesen(settings::settings_lesen(k.app)));
  return app::ok(ordner ? framework::AntwortJson(ordner->string()) : framework::AntwortJson(nullptr));
}

app::BefehlErgebnis enqueue(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto items, k.arg<std::vector<EnqueueItem>>("items"));
  KV_TRY_ASSIGN(auto target, k.arg_optional<std::string>("target"));
  auto& w = *k.state.warteschlange;
  fs::path ziel;
  if (target) {
    ziel = *target;
  } else {
    KV_TRY_ASSIGN(auto ordner, zielordner_aufloesen(settings::settings_lesen(k.app)));
    if (!ordner) return std::unexpected(ApiFehler::other("Kein Zielordner gewählt.", "No target folder chosen."));
    ziel = *ordner;
  }
  // Nothing is added that the queue would drop at its next start.
  KV_TRY(lokaler_ordner_pruefen(ziel));
  KV_TRY(items_pruefen(items));
  std::error_code ec;
  fs::create_directories(ziel, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));

  KV_TRY_ASSIGN(auto dateien, sammeln(w.dienst.get(), items, ziel, k.stop));
  // sammeln adds directly named files unchecked, so they are judged here, before the first job
  // exists: one refused file stops the whole call.
  for (const auto& d : dateien) KV_TRY(job_pfade_pruefen(d.remote, d.lokal.string(), letzter_pfadteil(d.remote)));

  {
    // Held over the whole loop, so the ids are consecutive and belegt sees the jobs this call has
    // just added; two items with the same target conflict with each other.
    std::lock_guard lock(w.mutex);
    for (auto& d : dateien) {
      JobInfo j;
      j.id = w.naechste_id++;
      j.state = JobZustand::Queued;
      if (belegt(w, d.lokal)) {
        // A skipped file still gets a job and an id and counts in the answer. Replace has no
        // branch: the job stays queued with the taken target.
        if (w.konflikt == settings::OnConflict::Skip) {
          j.state = JobZustand::Skipped;
        } else if (w.konflikt == settings::OnConflict::Rename) {
          fs::path kandidat;
          for (unsigned n = 1;; ++n)
            if (kandidat = nummerierter_pfad(d.lokal, n); !belegt(w, kandidat)) break;
          d.lokal = std::move(kandidat);
        }
      }
      j.name = letzter_pfadteil(d.remote);
      j.remotePath = d.remote;
      j.localPath = d.lokal.string();
      j.total = d.size;
      w.jobs.push_back({std::move(j), {}});
    }
    w.geaendert = true;
  }
  warteschlange_wecken(w);
  return app::ok(dateien.size());
}

app::BefehlErgebnis queue(app::Befehlskontext& k) {
  auto a = framework::AntwortJson::array();
  for (const auto& j : jobs_abbild(*k.state.warteschlange)) a.push_back(jobinfo_json(j));
  return app::ok(std::move(a));
}

app::BefehlErgebnis pause_download(app::Befehlskontext& k) { return mit_id(k, job_pausieren); }
app::BefehlErgebnis resume_download(app::Befehlskontext& k) { return mit_id(k, job_fortsetzen); }
app::BefehlErgebnis cancel_download(app::Befehlskontext& k) { return mit_id(k, job_abbrechen); }

app::BefehlErgebnis clear_finished(app::Befehlskontext& k) {
  fertige_entfernen(*k.state.warteschlange);
  return app::ok();
}

}  // namespace kv::downloads
