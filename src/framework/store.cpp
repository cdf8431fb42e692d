/*
 * Keeps JSON values under string keys in memory and mirrors them to one file. Once the store is
 * open, daten_ and geordnet_ change together under mutex_; set, loeschen and leeren then set a due
 * time, and a background thread saves when it has passed. Writes of the file run one after another
 * under speichern_mutex_, which is taken before mutex_, and mutex_ is free again during the write
 * itself, so readers don't wait for the disk. For a key present in both, geordnet_ decides what
 * the file gets, while get answers from daten_.
 */
#include "framework/store.hpp"

#include <cerrno>

#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::framework {

std::expected<std::shared_ptr<KvStore>, std::string> KvStore::oeffnen(std::filesystem::path pfad,
                                                                      std::chrono::milliseconds autosave) {
  nlohmann::json daten = nlohmann::json::object();
  std::map<std::string, nlohmann::ordered_json> geordnet;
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
      // The members' order as the file has it.
      auto in_reihe = nlohmann::ordered_json::parse(*text, nullptr, false);
      // nlohmann::json sorts members by name, so their order has to come from this second parse.
      // Keys the strict parse dropped are not taken over.
      if (in_reihe.is_object())
        for (auto& [k, v] : in_reihe.items())
          if (daten.contains(k)) geordnet.emplace(k, std::move(v));
    } else {
      auto beiseite = datei::beiseite_legen(pfad);
      if (!beiseite) return std::unexpected(beiseite.error());
    }
  }
  auto store = std::shared_ptr<KvStore>(new KvStore(std::move(pfad), std::move(daten), autosave));
  // The autosave thread already runs, but it reads geordnet_ only once a due time is set, and no
  // caller has the store yet.
  store->geordnet_ = std::move(geordnet);
  return store;
}

KvStore::KvStore(std::filesystem::path pfad, nlohmann::json daten, std::chrono::milliseconds autosave)
    : pfad_(std::move(pfad)), autosave_(autosave), daten_(std::move(daten)) {
  // Started in the body, when all members are set up, because the loop uses them at once.
  thread_ = std::thread([this] { autosave_schleife(); });
}

KvStore::~KvStore() {
  bool offen;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // The loop returns on stop_ without saving, so a due time still set here stands for a change
    // that the save after the join has to write.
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
    // A leftover entry would win in text_von, and the file would keep the old value.
    geordnet_.erase(key);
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
    geordnet_.erase(key);
  }
  if (entfernt) geaendert();
  return entfernt;
}

void KvStore::leeren() {
  {
    std::lock_guard lock(mutex_);
    daten_ = nlohmann::json::object();
    geordnet_.clear();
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
    // Each change moves the due time on: with 100 ms, changes at 0 and 60 ms lead to one save at
    // about 160 ms.
    faellig_ = std::chrono::steady_clock::now() + autosave_;
  }
  cv_.notify_all();
}

std::expected<void, std::string> KvStore::speichern() {
  std::lock_guard schreiben(speichern_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Cleared in the same locked step that takes the text, so a change arriving during the write
    // sets a new due time and gets a save of its own.
    faellig_.reset();
    text = text_von(daten_, geordnet_);
  }
  return datei_schreiben(text);
}

// Top-level keys come out sorted, as daten iterates; geordnet only decides the order inside a
// value. Invalid UTF-8 is replaced on output, where dump would otherwise throw.
std::string KvStore::text_von(const nlohmann::json& daten,
                              const std::map<std::string, nlohmann::ordered_json>& geordnet) const {
  nlohmann::ordered_json aus = nlohmann::ordered_json::object();
  for (auto it = daten.begin(); it != daten.end(); ++it) {
    auto g = geordnet.find(it.key());
    aus[it.key()] = g != geordnet.end() ? g->second : nlohmann::ordered_json(*it);
  }
  return aus.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, std::string> KvStore::datei_schreiben(const std::string& text) {
  if (pfad_.has_parent_path()) KV_TRY(datei::ordner_privat_anlegen(pfad_.parent_path()));
  return datei::atomar_schreiben(pfad_, text);
}

std::expected<void, std::string> KvStore::setzen_und_speichern(const std::string& key, nlohmann::json wert) {
  return setzen_und_schreiben(key, std::move(wert), std::nullopt);
}

std::expected<void, std::string> KvStore::setzen_und_speichern_geordnet(const std::string& key,
                                                                     nlohmann::ordered_json wert) {
  // The sorted form, which get will return, is made before wert is moved away.
  nlohmann::json als_json(wert);
  return setzen_und_schreiben(key, std::move(als_json), std::move(wert));
}

std::expected<void, std::string> KvStore::setzen_und_schreiben(const std::string& key, nlohmann::json wert,
                                                               std::optional<nlohmann::ordered_json> geordnet_wert) {
  std::lock_guard schreiben_lock(speichern_mutex_);
  std::string text;
  std::optional<std::chrono::steady_clock::time_point> faellig_vorher;
  // Runs twice: first on copies, where wert must survive, then on the members, where it can be
  // moved out.
  auto eintragen = [&](nlohmann::json& daten, std::map<std::string, nlohmann::ordered_json>& geordnet, bool bewegen) {
    daten[key] = bewegen ? std::move(wert) : wert;
    if (!geordnet_wert)
      geordnet.erase(key);
    else
      geordnet[key] = bewegen ? std::move(*geordnet_wert) : *geordnet_wert;
  };
  {
    std::lock_guard lock(mutex_);
    nlohmann::json neu = daten_;
    auto geordnet = geordnet_;
    eintragen(neu, geordnet, false);
    text = text_von(neu, geordnet);
    faellig_vorher = faellig_;
  }
  KV_TRY(datei_schreiben(text));
  {
    std::lock_guard lock(mutex_);
    // Applied to the current daten_ instead of swapping in the earlier copy, which would lose a
    // set of another key made during the write.
    eintragen(daten_, geordnet_, true);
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
      // Needs no predicate: the loop checks stop_ and faellig_ again after each wakeup, spurious
      // ones included.
      cv_.wait(lock);
      continue;
    }
    auto zeit = *faellig_;
    // True means the store is closing or the due time was moved or cleared, so the loop starts
    // over; false means it passed unchanged and the save is due.
    if (cv_.wait_until(lock, zeit, [&] { return stop_ || !faellig_ || *faellig_ != zeit; })) continue;
    // speichern locks mutex_ itself, and one thread can't lock a std::mutex twice.
    lock.unlock();
    (void)speichern();  // a failed automatic save is retried with the next change
    lock.lock();
  }
}

}  // namespace kv::framework
