/*
 * Answers the app's sync commands by reading or changing the shared `SyncEngine`. Commands with
 * arguments check them all before they change anything. The tables of the engine are guarded by
 * separate mutexes, and this code takes them one after the other, never two at once. A command
 * that wants work done sets its flags first and calls `sync_wecken` afterwards, so the request is
 * already in place when the engine wakes.
 */
#include "sync/befehle.hpp"

#include "api/zugangsdaten.hpp"
#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "platform/autostart.hpp"
#include "sync/engine.hpp"
#include "sync/tray.hpp"
#include "sync/waechter.hpp"

namespace kv::sync {

namespace {

const framework::AntwortJson& als_antwort(const nlohmann::ordered_json& j) { return j; }

// Other settings of a pair may change without costing it its saved state; a new id or a new folder
// on either side makes it a different pair.
bool gleicher_ort(const SyncPair& a, const SyncPair& b) {
  return a.id == b.id && a.localDir == b.localDir && a.remoteDir == b.remoteDir;
}

// Autostart needs both `enabled` and `autostart`. Otherwise it is switched off only if it is
// active now; with nothing to do, `r` keeps its initial success. A failure is logged and does not
// undo the save.
void autostart_anwenden(SyncEngine& e, const SyncConfig& c) {
  std::expected<void, std::string> r;
  if (c.enabled && c.autostart)
    r = platform::autostart_setzen(true);
  else if (platform::autostart_aktiv())
    r = platform::autostart_setzen(false);
  if (!r) sync_log(e, std::string(tr("Autostart konnte nicht geändert werden: ", "Autostart couldn't be changed: ")) + r.error());
}

}  // namespace

app::BefehlErgebnis sync_config(app::Befehlskontext& k) {
  return app::ok(als_antwort(sync_config_json(sync_config_snapshot(*k.state.sync))));
}

app::BefehlErgebnis sync_save(app::Befehlskontext& k) {
  auto roh = k.arg<nlohmann::json>("config");
  if (!roh) return std::unexpected(std::move(roh).error());
  auto gelesen = sync_config_aus_json(*roh);
  if (!gelesen)
    return std::unexpected(app::BefehlFehler::rahmen(app::argument_fehler("config", "sync_save", gelesen.error())));
  auto neu = sync_config_normalise(std::move(*gelesen), [] { return api::zugangsdaten_lesen().has_value(); });
  if (!neu) return std::unexpected(neu.error());
  SyncEngine& e = *k.state.sync;
  // Taken before anything is changed: both the list of dropped pairs and the on/off log lines
  // compare against it.
  const SyncConfig alt = sync_config_snapshot(e);

  std::vector<std::string> weg;
  // Collects the pairs whose state no longer fits. If pair "p1" moves its `remoteDir` from "/a" to
  // "/b", no new pair matches the old one, so "p1" lands in `weg` although its id lives on, and it
  // starts without its old records.
  for (const auto& a : alt.pairs) {
    bool bleibt = false;
    for (const auto& n : neu->pairs) bleibt = bleibt || gleicher_ort(a, n);
    if (!bleibt) weg.push_back(a.id);
  }
  {
    // A running pass of a dropped or re-pointed pair must not write back.
    std::lock_guard l(e.config_mutex);
    // Raised for every such pair before the first state is removed below. The other way round, a
    // running pass could save its state again after the removal.
    for (const auto& id : weg) ++e.generationen[id];
  }
  for (const auto& id : weg) {
    sync_state_remove_bald(e, id);
    {
      std::lock_guard l(e.frisch_mutex);
      e.frisch_runden.erase(id);
    }
    {
      std::lock_guard l(e.zustaende_mutex);
      e.zustaende.erase(id);
    }
    {
      std::lock_guard l(e.loeschungen_mutex);
      e.loeschungen.erase(id);
    }
    {
      std::lock_guard l(e.fehlschlaege_mutex);
      // Failures are keyed by pair id and path, so all entries with this id have to be searched
      // out.
      std::erase_if(e.fehlschlaege, [&](const auto& f) { return f.first.first == id; });
    }
    {
      std::lock_guard l(e.erneut_mutex);
      e.erneut.erase(id);
    }
  }

  auto store = k.app.store();
  if (!store) return std::unexpected(ApiFehler::other(store.error()));
  // Saved to disk first: if that fails, the command returns before `e.config` is replaced, and the
  // engine keeps the old configuration.
  if (auto r = (*store)->setzen_und_speichern_geordnet("sync", sync_config_json(*neu)); !r)
    return std::unexpected(ApiFehler::other(r.error()));
  {
    std::lock_guard l(e.config_mutex);
    e.config = *neu;
  }
  autostart_anwenden(e, *neu);
  if (!alt.enabled && neu->enabled) sync_log(e, std::string(tr("Synchronisation eingeschaltet", "Sync turned on")));
  if (alt.enabled && !neu->enabled) sync_log(e, std::string(tr("Synchronisation ausgeschaltet", "Sync turned off")));
  e.anhalten = true;
  e.vollabgleich_faellig = true;
  e.jetzt = true;
  folders_watch(e);
  sync_wecken(e);
  sync_notify(e);
  tray_create(k.app, neu->enabled);
  return app::ok(als_antwort(sync_config_json(*neu)));
}

app::BefehlErgebnis sync_status(app::Befehlskontext& k) { return app::ok(als_antwort(sync_status_build(*k.state.sync))); }

app::BefehlErgebnis sync_now(app::Befehlskontext& k) {
  SyncEngine& e = *k.state.sync;
  e.vollabgleich_faellig = true;
  e.jetzt = true;
  sync_wecken(e);
  return app::ok();
}

app::BefehlErgebnis sync_pause(app::Befehlskontext& k) {
  auto p = k.arg<bool>("paused");
  if (!p) return std::unexpected(std::move(p).error());
  sync_pause_set(*k.state.sync, *p);
  return app::ok();
}

app::BefehlErgebnis sync_resolve_deletes(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto ja = k.arg<bool>("confirm");
  if (!ja) return std::unexpected(std::move(ja).error());
  SyncEngine& e = *k.state.sync;
  {
    std::lock_guard l(e.loeschungen_mutex);
    // An id without a pending question stores no answer; the command still succeeds and wakes the
    // engine.
    if (auto it = e.loeschungen.find(*id); it != e.loeschungen.end())
      it->second.antwort = *ja ? Antwort::bestaetigt : Antwort::abgelehnt;
  }
  {
    std::lock_guard l(e.geaendert_mutex);
    // Marks just this pair for the engine, whereas `sync_now` and `sync_retry` set
    // `vollabgleich_faellig`.
    e.geaendert.insert(*id);
  }
  e.jetzt = true;
  sync_wecken(e);
  sync_notify(e);
  return app::ok();
}

app::BefehlErgebnis sync_retry(app::Befehlskontext& k) {
  auto id = k.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id).error());
  auto pfad = k.arg<std::string>("path");
  if (!pfad) return std::unexpected(std::move(pfad).error());
  SyncEngine& e = *k.state.sync;
  // The pair's next pass applies the request to its own state map, so a
  // pass running now cannot save over it.
  {
    std::lock_guard l(e.erneut_mutex);
    e.erneut[*id].insert(*pfad);
  }
  // Kept on disk too: a request the program ends before is not lost.
  sync_erneut_festhalten(e, false);
  {
    std::lock_guard l(e.fehlschlaege_mutex);
    // The failure is dropped from the list only after the request has been noted, so the file is
    // at no moment missing from both.
    e.fehlschlaege.erase({*id, *pfad});
  }
  sync_log(e, std::string(tr("Erneut hochladen angefordert: ", "Upload requested again: ")) + *pfad);
  e.vollabgleich_faellig = true;
  e.jetzt = true;
  sync_wecken(e);
  return app::ok();
}

}  // namespace kv::sync
