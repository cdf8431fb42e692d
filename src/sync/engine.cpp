/*
 * Keeps the state shared by the sync loop and the page's commands, and turns it into the status
 * the page and the tray show. Requests travel as atomic flags: a sign-in, sign-out or pause sets
 * them, and where the loop has to act at once the wake-up signal follows. The status takes a copy
 * of the configuration first and then reads the pairs, pending deletions and log under their own
 * locks, in the order the header fixes.
 */
#include "sync/engine.hpp"

#include "api/papierkorb_namen.hpp"
#include "basis/sprache.hpp"
#include "sync/tray.hpp"
#include "sync/waechter.hpp"

namespace kv::sync {

namespace {

constexpr std::size_t LOG_ZEILEN = 50;

}  // namespace

void Weckruf::wecken() {
  {
    std::lock_guard l(m_);
    // Set under the lock, so that a waiter between testing the flag and falling asleep cannot miss
    // it.
    signal_ = true;
  }
  cv_.notify_all();
}

bool Weckruf::warten(std::chrono::milliseconds dauer, std::stop_token stop) {
  std::unique_lock l(m_);
  const bool geweckt = cv_.wait_for(l, stop, dauer, [this] { return signal_; });
  // Cleared under the same lock, so several wakes before one wait count as one.
  signal_ = false;
  return geweckt;
}

SyncEngine::SyncEngine(framework::App& a, std::shared_ptr<api::ApiSitzung> s, SyncConfig konfig)
    : app(a), sitzung(std::move(s)), config(std::move(konfig)) {
  sync_erneut_laden(*this);
}

// Defined here because the header only declares Waechter, and the unique_ptr needs the complete
// type to destroy it.
SyncEngine::~SyncEngine() = default;

SyncConfig sync_config_snapshot(SyncEngine& e) {
  std::lock_guard l(e.config_mutex);
  return e.config;
}

bool sync_enabled(SyncEngine& e) {
  std::lock_guard l(e.config_mutex);
  return e.config.enabled;
}

std::uint64_t sync_generation(SyncEngine& e, const std::string& id) {
  std::lock_guard l(e.config_mutex);
  auto it = e.generationen.find(id);
  // An id whose generation was never raised reads as 0, without an entry being made for it.
  return it == e.generationen.end() ? 0 : it->second;
}

void sync_log(SyncEngine& e, const std::string& text) {
  std::string zeile = api::ortszeit_format("%d.%m. %H:%M") + " " + text;
  std::lock_guard l(e.protokoll_mutex);
  e.protokoll.push_front(std::move(zeile));
  while (e.protokoll.size() > LOG_ZEILEN) e.protokoll.pop_back();
}

void sync_wecken(SyncEngine& e) { e.wecker.wecken(); }

void sync_signed_in(SyncEngine& e) {
  e.abgemeldet = false;
  e.vollabgleich_faellig = true;
  e.jetzt = true;
  // Wake last: a loop that wakes must already find the flags set.
  sync_wecken(e);
}

void sync_signed_out(SyncEngine& e) {
  e.abgemeldet = true;
  e.anhalten = true;
}

void sync_pause_set(SyncEngine& e, bool paused) {
  e.pausiert = paused;
  if (paused) {
    e.anhalten = true;
    sync_log(e, std::string(tr("Pausiert", "Paused")));
  } else {
    e.vollabgleich_faellig = true;
    e.jetzt = true;
    sync_wecken(e);
    sync_log(e, std::string(tr("Fortgesetzt", "Resumed")));
  }
  sync_notify(e);
}

nlohmann::ordered_json sync_status_build(SyncEngine& e) {
  const SyncConfig c = sync_config_snapshot(e);
  nlohmann::ordered_json paare = nlohmann::ordered_json::array();
  nlohmann::ordered_json log = nlohmann::ordered_json::array();
  bool pausiert = false;
  {
    // Both locks are held over the whole loop, so that a pair's state and its count of pending
    // deletions belong to the same moment.
    std::lock_guard lz(e.zustaende_mutex);
    std::lock_guard ll(e.loeschungen_mutex);
    pausiert = e.pausiert.load();
    const PairStatus leer;
    auto optional_text = [](const std::optional<std::string>& t) {
      return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
    };
    for (const auto& p : c.pairs) {
      auto it = e.zustaende.find(p.id);
      const PairStatus& z = it == e.zustaende.end() ? leer : it->second;
      std::uint64_t offen = 0;
      // Only an unanswered question counts; once confirmed or refused, the pair reports 0 even
      // while its paths are still listed.
      if (auto l = e.loeschungen.find(p.id); l != e.loeschungen.end() && l->second.antwort == Antwort::offen)
        offen = l->second.pfade.size();
      nlohmann::ordered_json probleme = nlohmann::ordered_json::array();
      for (const auto& pr : z.problems) probleme.push_back({{"path", pr.path}, {"reason", pr.reason}, {"retry", pr.retry}});
      paare.push_back({{"id", p.id},
                       {"state", p.paused ? std::string("paused") : z.state},
                       {"message", optional_text(z.message)},
                       {"current", optional_text(z.current)},
                       {"done", z.done},
                       {"total", z.total},
                       {"files", z.files},
                       {"localFiles", z.localFiles},
                       {"lastSync", optional_text(z.lastSync)},
                       {"pendingDeletes", offen},
                       {"problems", std::move(probleme)}});
    }
    std::lock_guard lp(e.protokoll_mutex);
    for (const auto& z : e.protokoll) log.push_back(z);
  }
  return {{"enabled", c.enabled}, {"paused", pausiert}, {"pairs", std::move(paare)}, {"log", std::move(log)}};
}

void sync_notify(SyncEngine& e) {
  const auto status = sync_status_build(e);
  e.app.tray_tooltip_setzen(tray_tooltip_text(status));
  e.app.emit("sync-changed", status);
}

}  // namespace kv::sync
