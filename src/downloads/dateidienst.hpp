#pragma once
// What the download engine needs of the service: the rows of a server folder
// and the streamed GET of a server file, optionally with a Range header. The
// service layer judges 401, 403 and 404; every other status reaches the
// caller's header callback, which decides whether the body is read.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/dateien.hpp"
#include "api/fehler.hpp"

namespace kv::downloads {

struct Antwortkopf {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> felder;  // names in lower case, in arrival order
  std::optional<std::uint64_t> laenge;                      // the body length when stated exactly

  const std::string* feld(std::string_view name) const {
    for (const auto& [n, w] : felder)
      if (n == name) return &w;
    return nullptr;
  }
};

// One row of a folder listing, as the service layer reads it.
using Verzeichniseintrag = api::DirEntry;

enum class Koerper { Lesen, Verwerfen };
using KopfFn = std::function<Koerper(const Antwortkopf&)>;
// Receives each piece of the body in order; an error ends the request with it.
using DatenFn = std::function<std::expected<void, ApiFehler>(std::span<const char>)>;

class Dateidienst {
 public:
  virtual ~Dateidienst() = default;

  virtual std::expected<std::vector<Verzeichniseintrag>, ApiFehler> verzeichnis_listen(const std::string& pfad,
                                                                                      std::stop_token stop) = 0;

  // GET of the file. Succeeds when the body was read to its end or the header
  // callback declined it; a transport failure is Network with its text.
  virtual std::expected<void, ApiFehler> datei_holen(const std::string& pfad, const std::optional<std::string>& range,
                                                     const KopfFn& kopf, const DatenFn& daten,
                                                     std::stop_token stop) = 0;
};

}  // namespace kv::downloads
