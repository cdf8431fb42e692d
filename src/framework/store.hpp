#pragma once
// The key-value store file (settings.json): keys live in memory once loaded;
// the file is saved on its own about 100 ms after a change, and on request.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::framework {

class KvStore {
 public:
  // Loads the file (a missing file is an empty store). A file that is not a
  // JSON object is kept beside under a new name and the store starts empty; a
  // key whose value holds a key twice is left out, and a copy of the file kept.
  // Fails only when the file exists but cannot be read.
  static std::expected<std::shared_ptr<KvStore>, std::string> oeffnen(
      std::filesystem::path pfad, std::chrono::milliseconds autosave = std::chrono::milliseconds(100));
  ~KvStore();

  std::optional<nlohmann::json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::json wert);
  bool has(const std::string& key) const;
  bool loeschen(const std::string& key);
  void leeren();
  std::vector<std::string> keys() const;
  std::size_t laenge() const;

  // Writes the file now (atomically) and cancels a pending automatic save.
  std::expected<void, std::string> speichern();
  // Writes the file with the key set to the value, and keeps the value in
  // memory only once the file is written: a failed write changes nothing.
  std::expected<void, std::string> setzen_und_speichern(const std::string& key, nlohmann::json wert);
  // The same for a record whose members have an order of their own: the file
  // keeps it as given (and keeps it across loading), until the key is set
  // otherwise.
  std::expected<void, std::string> setzen_und_speichern_geordnet(const std::string& key, nlohmann::ordered_json wert);

  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  KvStore(std::filesystem::path pfad, nlohmann::json daten, std::chrono::milliseconds autosave);
  void geaendert();
  std::expected<void, std::string> datei_schreiben(const std::string& text);
  std::expected<void, std::string> setzen_und_schreiben(const std::string& key, nlohmann::json wert,
                                                        std::optional<nlohmann::ordered_json> geordnet_wert);
  // The file's text of these values; the caller holds mutex_.
  std::string text_von(const nlohmann::json& daten, const std::map<std::string, nlohmann::ordered_json>& geordnet) const;
  void autosave_schleife();

  std::filesystem::path pfad_;
  std::chrono::milliseconds autosave_;
  mutable std::mutex mutex_;
  std::mutex speichern_mutex_;
  std::condition_variable cv_;
  nlohmann::json daten_;
  // Keys whose value is written in its own member order.
  std::map<std::string, nlohmann::ordered_json> geordnet_;
  std::optional<std::chrono::steady_clock::time_point> faellig_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kv::framework
