/*
 * Grants each path to one holder at a time, with one mutex and one condition variable for all
 * paths. An entry exists only while its path is held, awaited or due for deletion.
 */
#include "downloads/teildateisperre.hpp"

namespace kv::downloads {

bool Teildateisperre::nehmen(const std::string& pfad, std::stop_token stop) {
  std::unique_lock lock(m_);
  const bool frei = cv_.wait(lock, stop, [&] {
    const auto& s = staende_[pfad];
    return !s.gehalten && s.loeschungen == 0;
  });
  // The wait can report a free file even though stop was already requested, so stop is checked
  // again; the predicate may also have created an entry, which is removed here.
  if (!frei || stop.stop_requested()) {
    aufraeumen(pfad);
    return false;
  }
  staende_[pfad].gehalten = true;
  return true;
}

void Teildateisperre::freigeben(const std::string& pfad) {
  {
    std::lock_guard lock(m_);
    staende_[pfad].gehalten = false;
    aufraeumen(pfad);
  }
  cv_.notify_all();
}

void Teildateisperre::loeschung_ankuendigen(const std::string& pfad) {
  std::lock_guard lock(m_);
  ++staende_[pfad].loeschungen;
}

void Teildateisperre::loeschen(const std::string& pfad, const std::function<void()>& loeschung) {
  {
    std::unique_lock lock(m_);
    // Ignores loeschungen, since its own announcement would otherwise block it forever.
    cv_.wait(lock, [&] { return !staende_[pfad].gehalten; });
    staende_[pfad].gehalten = true;
  }
  loeschung();
  {
    std::lock_guard lock(m_);
    auto& s = staende_[pfad];
    s.gehalten = false;
    if (s.loeschungen > 0) --s.loeschungen;
    aufraeumen(pfad);
  }
  cv_.notify_all();
}

void Teildateisperre::aufraeumen(const std::string& pfad) {
  auto it = staende_.find(pfad);
  if (it != staende_.end() && !it->second.gehalten && it->second.loeschungen == 0) staende_.erase(it);
}

}  // namespace kv::downloads
