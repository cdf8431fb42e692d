#include "sync/engine.hpp"

#include <cstdio>
#include <ctime>

#include "api/papierkorb_namen.hpp"
#include "app/sprache.hpp"
#include "sync/tray.hpp"
#include "sync/waechter.hpp"
#include "util/datei.hpp"
#include "util/json_strikt.hpp"

namespace kv::sync {

namespace {

constexpr std::size_t LOG_ZEILEN = 50;

template <class T>
std::expected<T, std::string> zahl(const nlohmann::json& r, const char* name) {
  auto it = r.find(name);
  if (it == r.end()) return std::unexpected(std::string("missing field `") + name + "`");
  return json::ganzzahl_lesen<T>(*it);
}

std::expected<FileState, std::string> eintrag_lesen(const nlohmann::json& r) {
  if (!r.is_object()) return std::unexpected(json::falscher_typ(r, "a record"));
  FileState f;
  auto size = zahl<std::uint64_t>(r, "size");
  auto mtime = zahl<std::uint64_t>(r, "mtime");
  auto fern = zahl<std::uint64_t>(r, "remoteSize");
  for (const auto* z : {&size, &mtime, &fern})
    if (!*z) return std::unexpected(z->error());
  f.size = *size;
  f.mtime = *mtime;
  f.remoteSize = *fern;
  if (auto it = r.find("remoteMtime"); it != r.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(json::falscher_typ(*it, "a string"));
    f.remoteMtime = it->get<std::string>();
  }
  if (auto it = r.find("removed"); it != r.end()) {
    if (!it->is_boolean()) return std::unexpected(json::falscher_typ(*it, "a boolean"));
    f.removed = it->get<bool>();
  }
  if (r.contains("wieder")) {
    auto w = zahl<std::uint8_t>(r, "wieder");
    if (!w) return std::unexpected(w.error());
    f.wieder = *w;
  }
  return f;
}

}  // namespace

void Wecker::wecken() {
  {
    std::lock_guard l(m_);
    signal_ = true;
  }
  cv_.notify_all();
}

bool Wecker::warten(std::chrono::milliseconds dauer, std::stop_token stop) {
  std::unique_lock l(m_);
  const bool geweckt = cv_.wait_for(l, stop, dauer, [this] { return signal_; });
  signal_ = false;
  return geweckt;
}

SyncEngine::SyncEngine(framework::App& a, std::shared_ptr<api::ApiSitzung> s, SyncConfig konfig)
    : app(a), sitzung(std::move(s)), config(std::move(konfig)) {}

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

std::expected<std::filesystem::path, std::string> sync_state_path(const std::filesystem::path& daten,
                                                                  std::string_view id) {
  if (!pair_id_gueltig(id)) return std::unexpected("invalid pair id");
  if (daten.empty()) return std::unexpected("no data folder");
  return daten / "sync" / (std::string(id) + ".json");
}

std::expected<StateMap, std::string> state_map_lesen(std::string_view text) {
  auto j = json::parsen_strikt(text);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(json::falscher_typ(*j, "a map"));
  StateMap m;
  m.reserve(j->size());
  for (const auto& [pfad, r] : j->items()) {
    auto f = eintrag_lesen(r);
    if (!f) return std::unexpected(pfad + ": " + f.error());
    m.emplace(pfad, std::move(*f));
  }
  return m;
}

std::string state_map_text(const StateMap& map) {
  std::string aus = "{";
  bool erst = true;
  for (const auto& [pfad, f] : map) {
    if (!erst) aus += ',';
    erst = false;
    aus += nlohmann::json(pfad).dump();
    aus += ":{\"size\":" + std::to_string(f.size) + ",\"mtime\":" + std::to_string(f.mtime) +
           ",\"remoteSize\":" + std::to_string(f.remoteSize) +
           ",\"remoteMtime\":" + (f.remoteMtime ? nlohmann::json(*f.remoteMtime).dump() : std::string("null")) +
           ",\"removed\":" + (f.removed ? "true" : "false") + ",\"wieder\":" + std::to_string(f.wieder) + "}";
  }
  return aus + "}";
}

StateMap sync_state_load(const std::filesystem::path& daten, std::string_view id) {
  auto pfad = sync_state_path(daten, id);
  if (!pfad) return {};
  std::error_code ec;
  if (!std::filesystem::exists(*pfad, ec)) return {};
  auto text = datei::lesen(*pfad);
  if (!text) {
    std::fprintf(stderr, "Sync-Zustand nicht lesbar (%s): %s\n", pfad->c_str(), text.error().c_str());
    return {};
  }
  auto m = state_map_lesen(*text);
  if (m) return std::move(*m);
  // Keep the damaged file for inspection; the pair starts from an empty state.
  auto beiseite = datei::beiseite_legen(*pfad);
  std::fprintf(stderr, "Sync-Zustand unlesbar (%s): %s; beiseite: %s\n", pfad->c_str(), m.error().c_str(),
               beiseite ? beiseite->c_str() : beiseite.error().c_str());
  return {};
}

void sync_state_save(const std::filesystem::path& daten, std::string_view id, const StateMap& map) {
  auto pfad = sync_state_path(daten, id);
  if (!pfad) return;
  std::error_code ec;
  std::filesystem::create_directories(pfad->parent_path(), ec);
  std::expected<void, std::string> r;
  if (ec)
    r = std::unexpected(ec.message());
  else
    r = datei::atomar_schreiben(*pfad, state_map_text(map));
  if (!r) std::fprintf(stderr, "Sync-Zustand konnte nicht gespeichert werden: %s\n", r.error().c_str());
}

}  // namespace kv::sync
