#pragma once
// The software catalogue: its records, the strict reader of the service's
// document, the writer of the form the page receives, and the reusable pieces
// of a cached public document under "/client/": the fetch and the cache slot.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/fehler.hpp"
#include "http/http.hpp"

namespace kv::software {

struct Kategorie {
  std::string id, name, icon;
};

struct WindowsPaket {
  std::string datei, url, sha256;
  std::uint64_t groesse = 0;
  std::string art, architektur, scope, silent, silent_fortschritt;
  bool installierbar = false;
  std::vector<std::string> product_codes, display_names, upgrade_codes;
};

struct LinuxPaket {
  std::string flatpak, version;
  std::uint64_t groesse = 0;
  std::string seite;
};

struct Programm {
  std::string id, name, kategorie, hersteller, lizenz, lizenz_url, seite, beschreibung, version, datum;
  bool eula = false;
  std::optional<std::string> logo;
  std::optional<WindowsPaket> windows;
  std::optional<LinuxPaket> linux;
  bool geprueft = false;
  std::optional<std::string> stichprobe, fehler;
};

struct SoftwareKatalog {
  std::uint32_t format = 0;
  std::string erstellt, hinweis;
  std::vector<Kategorie> kategorien;
  std::vector<Programm> programme;
  std::vector<std::string> fehler;
};

// Reads the whole document by the catalogue's rules: required keys, defaults,
// null only where allowed, exact JSON types and ranges, no key twice in one
// object, nothing after the object. The error is the reader's description.
std::expected<SoftwareKatalog, std::string> katalog_lesen(std::string_view text);

// The catalogue as the page receives it: every key in table order, defaults
// filled in, absent optional values as null.
std::string katalog_json_text(const SoftwareKatalog& k);

// The GET of a public document (no sign-in, no extra header): its body, or
// Network with the client's text (the address left out) when no reply came,
// Http with the status outside 200..299, Other with the client's text when the
// body broke off.
std::expected<std::string, ApiFehler> dokument_abrufen(const http::Client& client, const std::string& url);

// One cached value with its time of reading on the monotonic clock, behind
// its own lock, held only to copy or replace.
template <class T>
class Zwischenspeicher {
 public:
  using Uhr = std::chrono::steady_clock;
  // The value when it was read less than `alter` ago (in whole seconds).
  std::shared_ptr<const T> frisch(std::chrono::seconds alter) const {
    std::lock_guard lock(mutex_);
    if (!wert_ || std::chrono::duration_cast<std::chrono::seconds>(Uhr::now() - zeit_) >= alter) return nullptr;
    return wert_;
  }
  // The value at any age.
  std::shared_ptr<const T> beliebig() const {
    std::lock_guard lock(mutex_);
    return wert_;
  }
  void setzen(std::shared_ptr<const T> wert, Uhr::time_point zeit = Uhr::now()) {
    std::lock_guard lock(mutex_);
    wert_ = std::move(wert);
    zeit_ = zeit;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> wert_;
  Uhr::time_point zeit_{};
};

}  // namespace kv::software
