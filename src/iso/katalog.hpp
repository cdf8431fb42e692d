#pragma once
// The ISO catalogue of the service ("/client/iso-katalog.json"): read
// strictly, cached for an hour, its images found by id.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "http/http.hpp"

namespace kv::iso {

struct IsoEintrag {
  std::string id, name, version, beschreibung, gruppe;
  std::uint64_t groesse = 0;
  bool signiert = false, microsoft = false, zip = false;
  std::string seite, pruefsumme, algo, url, datei;
};

struct IsoKatalog {
  std::uint32_t format = 0;
  std::string erstellt;
  std::vector<IsoEintrag> systeme;
};

// format and erstellt are required, as are id and name of each image; every
// other key may be missing and takes its default. A null, another type, a
// fraction, a number out of range or a key twice make the document
// unreadable; keys not named here are ignored.
std::expected<IsoKatalog, std::string> katalog_parsen(std::string_view text);

// Written out again: every key in order, defaults filled in.
nlohmann::ordered_json katalog_json(const IsoKatalog& k);

struct IsoKatalogZustand {
  using Uhr = std::chrono::steady_clock;
  explicit IsoKatalogZustand(http::Client c) : client(std::move(c)) {}
  http::Client client;
  std::function<Uhr::time_point()> uhr = [] { return Uhr::now(); };
  std::mutex mutex;  // only to copy or replace the cache
  std::optional<std::pair<Uhr::time_point, IsoKatalog>> cache;
};

// The catalogue's client: the program's user agent, trusting the service's
// extra CA when one is set.
std::expected<std::shared_ptr<IsoKatalogZustand>, std::string> katalog_zustand_bauen();

// A copy of the cached catalogue younger than an hour, unless neu; otherwise
// fetched. A failure leaves the cache as it was.
std::expected<IsoKatalog, ApiFehler> katalog_laden(IsoKatalogZustand& z, bool neu);

// The first image with exactly this id in the cached catalogue (never fetches).
std::expected<IsoEintrag, ApiFehler> eintrag_finden(IsoKatalogZustand& z, std::string_view id);

}  // namespace kv::iso
