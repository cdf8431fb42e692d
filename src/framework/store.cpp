#include "framework/store.hpp"

#include <cerrno>

#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::framework {

std::expected<std::shared_ptr<KvStore>, std::string> KvStore::oeffnen(std::filesystem::path pfad,
                                                                      std::chrono::milliseconds autosave) {
  nlohmann::json daten = nlohmann::json::object();
  std::error_code ec;
  if (std::filesystem::exists(pfad, ec)) {
    auto text = datei::lesen(pfad);
    if (!text) return std::unexpected(text.error());
    // Strictly read: a member whose value names a key twice is left out (its
    // readers see no value and take their defaults); a copy of the file is kept.
    auto wert = json::objekt_parsen_einzeln(*text);
    if (wert) {
      daten = std::move(wert->objekt);
      if (!wert->verworfen.empty()) (void)datei::kopie_beiseite_legen(pfad);
    } else {
      auto beiseite = datei::beiseite_legen(pfad);
      if (!beiseite) return std::unexpected(beiseite.error());
    }
  }
  return std::shared_ptr<KvStore>(new KvStore(std::move(pfad), std::move(daten), autosave));
}

KvStore::KvStore(std::filesystem::path pfad, nlohmann::json daten, std::chrono::milliseconds autosave)
    : pfad_(std::move(pfad)), autosave_(autosave), daten_(std::move(daten)) {
  thread_ = std::thread([this] { autosave_schleife(); });
}

KvStore::~KvStore() {
  bool offen;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    offen = faellig_.has_value();
  }
  cv_.notify_all();
  thread_.join();
  if (offen) (void)speichern();
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = daten_.find(key);
  if (it == daten_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, nlohmann::json wert) {
  {
    std::lock_guard lock(mutex_);
    daten_[key] = std::move(wert);
  }
  geaendert();
}

bool KvStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return daten_.contains(key);
}

bool KvStore::loeschen(const std::string& key) {
  bool entfernt;
  {
    std::lock_guard lock(mutex_);
    entfernt = daten_.erase(key) > 0;
  }
  if (entfernt) geaendert();
  return entfernt;
}

void KvStore::leeren() {
  {
    std::lock_guard lock(mutex_);
    daten_ = nlohmann::json::object();
  }
  geaendert();
}

std::vector<std::string> KvStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto it = daten_.begin(); it != daten_.end(); ++it) out.push_back(it.key());
  return out;
}

std::size_t KvStore::laenge() const {
  std::lock_guard lock(mutex_);
  return daten_.size();
}

void KvStore::geaendert() {
  {
    std::lock_guard lock(mutex_);
    faellig_ = std::chrono::steady_clock::now() + autosave_;
  }
  cv_.notify_all();
}

std::expected<void, std::string> KvStore::speichern() {
  std::lock_guard schreiben(speichern_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    faellig_.reset();
    text = daten_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return datei_schreiben(text);
}

std::expected<void, std::string> KvStore::datei_schreiben(const std::string& text) {
  if (pfad_.has_parent_path()) KV_TRY(datei::ordner_privat_anlegen(pfad_.parent_path()));
  return datei::atomar_schreiben(pfad_, text);
}

std::expected<void, std::string> KvStore::setzen_und_speichern(const std::string& key, nlohmann::json wert) {
  std::lock_guard schreiben_lock(speichern_mutex_);
  std::string text;
  std::optional<std::chrono::steady_clock::time_point> faellig_vorher;
  {
    std::lock_guard lock(mutex_);
    nlohmann::json neu = daten_;
    neu[key] = wert;
    text = neu.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    faellig_vorher = faellig_;
  }
  KV_TRY(datei_schreiben(text));
  {
    std::lock_guard lock(mutex_);
    daten_[key] = std::move(wert);
    // What the file now holds is what memory held; a change made while it was
    // written keeps its own pending save.
    if (faellig_ == faellig_vorher) faellig_.reset();
  }
  return {};
}

void KvStore::autosave_schleife() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (!faellig_) {
      cv_.wait(lock);
      continue;
    }
    auto zeit = *faellig_;
    if (cv_.wait_until(lock, zeit, [&] { return stop_ || !faellig_ || *faellig_ != zeit; })) continue;
    lock.unlock();
    (void)speichern();  // a failed automatic save is retried with the next change
    lock.lock();
  }
}

}  // namespace kv::framework
