#pragma once
// The application handle of the desktop framework, as the back end's code sees
// it: data folder, key-value store, events to the pages, windows, desktop
// services and the main thread. Two implementations: gtk (the real window) and
// headless (tests: windows are records, events are recorded).
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/store.hpp"

namespace kv::framework {

struct FensterKonfig {
  std::string label;
  std::string titel;
  std::string url;     // own page: "index.html#..." ; outside content: an https address
  bool lokal = true;   // shows our own embedded page
  int breite = 800;
  int hoehe = 600;
  bool sichtbar = true;
  bool zentriert = true;
  bool groesse_aenderbar = true;
};

class App {
 public:
  explicit App(std::filesystem::path datenordner) : datenordner_(std::move(datenordner)) {}
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::filesystem::path& datenordner() const { return datenordner_; }

  // The store of the file settings.json in the data folder, opened on first use.
  std::expected<std::shared_ptr<KvStore>, std::string> store();

  // Events to the pages: to every window, or to one.
  virtual void emit(std::string_view ereignis, const nlohmann::json& nutzlast) = 0;
  virtual void emit_an(std::string_view fenster, std::string_view ereignis, const nlohmann::json& nutzlast) = 0;

  // Windows.
  virtual std::expected<void, std::string> fenster_oeffnen(const FensterKonfig& konfig) = 0;
  virtual bool fenster_existiert(std::string_view label) const = 0;
  virtual std::vector<std::string> fenster_labels() const = 0;
  virtual void fenster_zeigen(std::string_view label) = 0;  // show, unminimise and focus
  virtual void fenster_verstecken(std::string_view label) = 0;
  virtual void fenster_zerstoeren(std::string_view label) = 0;

  // Desktop services.
  virtual std::expected<void, std::string> benachrichtigung(std::string_view titel, std::string_view text) = 0;
  virtual std::expected<void, std::string> url_oeffnen(std::string_view url) = 0;

  // Life of the application.
  virtual void beenden(int code) = 0;
  virtual void auf_hauptthread(std::function<void()> fn) = 0;

 private:
  std::filesystem::path datenordner_;
  std::mutex store_mutex_;
  std::shared_ptr<KvStore> store_;
};

}  // namespace kv::framework
