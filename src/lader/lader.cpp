/*
 * Keeps the jobs of one registry in a map that is read and changed under its mutex. A job enters
 * through auftrag_starten, changes through auftrag_melden, which also sends the event, and leaves
 * through auftraege_aufraeumen once it is no longer active.
 */
#include "lader/lader.hpp"

namespace kv::lader {

nlohmann::ordered_json ladestatus_json(const LadeStatus& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["name"] = s.name;
  j["zustand"] = s.zustand;
  j["fertig"] = s.fertig;
  j["gesamt"] = s.gesamt;
  j["bps"] = s.bps;
  j["meldung"] = s.meldung ? nlohmann::ordered_json(*s.meldung) : nlohmann::ordered_json(nullptr);
  j["pfad"] = s.pfad ? nlohmann::ordered_json(*s.pfad) : nlohmann::ordered_json(nullptr);
  return j;
}

bool ist_aktiv(std::string_view z) { return z == "laden" || z == "pruefen" || z == "entpacken"; }

std::optional<Abbruch> auftrag_starten(Lader& l, LadeStatus status) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(l.mutex);
  auto it = l.jobs.find(status.id);
  if (it != l.jobs.end() && ist_aktiv(it->second.status.zustand)) return std::nullopt;
  // Copied first, because the status and the id in it are moved into the entry. A finished job
  // with the same id is replaced, flag included.
  std::string id = status.id;
  l.jobs[id] = {std::move(status), flag};
  return flag;
}

void auftrag_melden(Lader& l, const std::string& id, const std::function<void(LadeStatus&)>& aenderung) {
  LadeStatus kopie;
  {
    std::lock_guard lock(l.mutex);
    auto it = l.jobs.find(id);
    if (it == l.jobs.end()) return;
    aenderung(it->second.status);
    kopie = it->second.status;
  }
  // Sent after the lock is released, so a receiver that calls back into the registry does not
  // deadlock.
  if (l.app) l.app->emit(l.ereignis, ladestatus_json(kopie));
}

std::vector<LadeStatus> auftraege_liste(Lader& l) {
  std::lock_guard lock(l.mutex);
  std::vector<LadeStatus> liste;
  for (const auto& [id, e] : l.jobs) liste.push_back(e.status);
  return liste;
}

void auftrag_abbrechen(Lader& l, const std::string& id) {
  std::lock_guard lock(l.mutex);
  // Only raises the flag; the state changes when the running job reports it.
  if (auto it = l.jobs.find(id); it != l.jobs.end()) it->second.abbruch->store(true);
}

void auftraege_aufraeumen(Lader& l) {
  std::lock_guard lock(l.mutex);
  std::erase_if(l.jobs, [](const auto& e) { return !ist_aktiv(e.second.status.zustand); });
}

bool dateiname_pruefen(std::string_view name) {
  // The leading dot rule also excludes "." and "..", and the character list below leaves out path
  // separators.
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kv::lader
