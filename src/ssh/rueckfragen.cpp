#include "ssh/rueckfragen.hpp"

namespace kv::ssh {

void Rueckfragen::beenden(Einweg& e, std::optional<RueckfrageAntwort> antwort) {
  {
    std::lock_guard lock(e.mutex);
    if (antwort) e.antwort = std::move(antwort);
    else e.zurueckgezogen = true;
  }
  e.cv.notify_all();
}

std::optional<RueckfrageAntwort> Rueckfragen::stellen(const std::string& id, const std::function<void()>& senden,
                                                      std::chrono::milliseconds frist) {
  auto eigene = std::make_shared<Einweg>();
  std::shared_ptr<Einweg> aeltere;
  {
    std::lock_guard lock(mutex_);
    auto& platz = offen_[id];
    aeltere = std::exchange(platz, eigene);
  }
  if (aeltere) beenden(*aeltere, std::nullopt);
  senden();
  std::optional<RueckfrageAntwort> antwort;
  {
    std::unique_lock lock(eigene->mutex);
    eigene->cv.wait_for(lock, frist, [&] { return eigene->antwort || eigene->zurueckgezogen; });
    antwort = std::move(eigene->antwort);
  }
  std::lock_guard lock(mutex_);
  if (auto it = offen_.find(id); it != offen_.end() && it->second == eigene) offen_.erase(it);
  return antwort;
}

std::expected<void, ApiFehler> Rueckfragen::beantworten(const std::string& id, RueckfrageAntwort antwort) {
  std::shared_ptr<Einweg> e;
  {
    std::lock_guard lock(mutex_);
    auto it = offen_.find(id);
    if (it == offen_.end())
      return std::unexpected(ApiFehler::other("Die Rückfrage ist abgelaufen.", "The prompt has expired."));
    e = std::move(it->second);
    offen_.erase(it);
  }
  beenden(*e, std::move(antwort));
  return {};
}

void Rueckfragen::zurueckziehen(const std::string& id) {
  std::shared_ptr<Einweg> e;
  {
    std::lock_guard lock(mutex_);
    auto it = offen_.find(id);
    if (it == offen_.end()) return;
    e = std::move(it->second);
    offen_.erase(it);
  }
  beenden(*e, std::nullopt);
}

}  // namespace kv::ssh
