/*
 * Gathers the sends of a page's channels in one string and passes it on in batches. A send appends
 * its entry under the mutex and plans a run on the main thread unless one is pending; that run
 * swaps the string out, counts its bytes as on their way and hands it over. The acceptance
 * callback subtracts the same bytes and wakes waiting senders.
 */
#include "framework/kanalversand.hpp"

#include <atomic>

#include "util/json_text.hpp"

namespace kv::framework {

namespace {

class Kanal final : public Seitenkanal {
 public:
  Kanal(std::shared_ptr<Kanalversand> versand, std::uint64_t nummer) : versand_(std::move(versand)), nummer_(nummer) {}
  bool senden(std::string json_text) override {
    if (kaputt_.load()) return false;
    if (versand_->senden(nummer_, json_text)) return true;
    kaputt_.store(true);
    return false;
  }
  bool offen() const override { return !kaputt_.load() && versand_->offen(); }

 private:
  std::shared_ptr<Kanalversand> versand_;
  const std::uint64_t nummer_;
  std::atomic<bool> kaputt_ = false;
};

}  // namespace

Kanalversand::Kanalversand(Planen planen, Zustellen zustellen, std::string vorsatz, std::string nachsatz,
                           Grenzen grenzen)
    : planen_(std::move(planen)),
      zustellen_(std::move(zustellen)),
      vorsatz_(std::move(vorsatz)),
      nachsatz_(std::move(nachsatz)),
      grenzen_(grenzen),
      haupt_(std::this_thread::get_id()) {}

bool Kanalversand::senden(std::uint64_t nummer, std::string_view json_text) {
  // Written out before the lock: the escaping is the sender's work.
  std::string eintrag = std::to_string(nummer);
  eintrag.reserve(eintrag.size() + json_text.size() + 4);
  eintrag += ',';
  json::zeichenkette_anhaengen(eintrag, json_text);
  eintrag += ',';
  std::unique_lock lock(mutex_);
  if (!offen_) return false;
  // An empty queue admits an entry of any size, and closing ends the wait. With a limit of 30 and
  // a one-byte vorsatz, a first 19-byte entry makes 20 in use; a second would reach 39 and has to
  // wait.
  const auto hat_platz = [&] {
    const std::size_t belegt = unterwegs_ + stapel_.size();
    return !offen_ || belegt == 0 || belegt + eintrag.size() <= grenzen_.unterwegs;
  };
  if (std::this_thread::get_id() != haupt_ && !hat_platz()) {
    ++wartend_;
    const bool platz = platz_.wait_for(lock, grenzen_.warten, hat_platz);
    --wartend_;
    if (!platz) return false;
  }
  // The wait also ends with true on closing, so offen_ must be checked again.
  if (!offen_) return false;
  if (stapel_.empty()) stapel_ = vorsatz_;
  stapel_ += eintrag;
  if (!geplant_) {
    geplant_ = true;
    // planen_ is foreign code: called under the lock, it would deadlock if it ran the work at
    // once.
    lock.unlock();
    planen_([selbst = shared_from_this()] { selbst->abschicken(); });
  }
  return true;
}

void Kanalversand::abschicken() {
  std::string stapel;
  std::size_t groesse = 0;
  {
    std::lock_guard lock(mutex_);
    // Reset before the early return, or no later send would plan a run again.
    geplant_ = false;
    if (!offen_ || stapel_.empty()) return;
    stapel.swap(stapel_);
    groesse = stapel.size();
    unterwegs_ += groesse;
  }
  stapel += nachsatz_;
  zustellen_(std::move(stapel), [selbst = shared_from_this(), groesse] {
    {
      std::lock_guard lock(selbst->mutex_);
      selbst->unterwegs_ -= groesse;
    }
    selbst->platz_.notify_all();
  });
}

void Kanalversand::schliessen() {
  {
    std::lock_guard lock(mutex_);
    offen_ = false;
    // unterwegs_ is left alone: batches already handed over still subtract their size when
    // accepted, and from zero that would wrap around.
    stapel_.clear();
    stapel_.shrink_to_fit();
  }
  platz_.notify_all();
}

bool Kanalversand::offen() const {
  std::lock_guard lock(mutex_);
  return offen_;
}

KanalRef Kanalversand::kanal(std::uint64_t nummer) { return std::make_shared<Kanal>(shared_from_this(), nummer); }

Kanalversand::Stand Kanalversand::stand() const {
  std::lock_guard lock(mutex_);
  return {stapel_.size(), unterwegs_, wartend_};
}

}  // namespace kv::framework
