#pragma once
// The screenshot store of this process: the pictures of the newest shots
// under random ids (at most 12), the size and window list of every captured
// monitor, and the monitors of the two newest captures, so that a finished
// screenshot can join them. Each of the three has its own lock, held for one
// insertion or lookup only; all of it lives in memory and ends with the process.
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/fehler.hpp"
#include "platform/bildschirm_aufnahme.hpp"

namespace kv::bildschirmfoto {

inline constexpr std::size_t SPEICHER_MAX = 12;
inline constexpr std::size_t GRUPPEN_MAX = 2;

struct FotoInfo {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::vector<platform::FotoFenster> fenster;  // frontmost first
  std::uint32_t bildschirme = 0;
};

// One monitor of a capture: its shot and its top left on the whole screen.
struct GruppenGlied {
  std::string id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const GruppenGlied&) const = default;
};
using Aufnahmegruppe = std::vector<GruppenGlied>;

// 16 lower-case hex digits of 8 random bytes.
std::string neue_foto_id();

// "Bildschirmfoto nicht mehr vorhanden." / "Screenshot no longer available."
ApiFehler foto_fehlt();

class FotoAblage {
 public:
  // Stores the picture under a new id; the oldest go while more than 12 are kept.
  std::string ablegen(std::vector<std::uint8_t> png);
  // A copy of the picture; the oldest entry with the id wins.
  std::expected<std::vector<std::uint8_t>, ApiFehler> holen(const std::string& id) const;

  // An entry with the same id is replaced; entries stay while the process runs.
  void info_setzen(const std::string& id, FotoInfo info);
  std::optional<FotoInfo> info(const std::string& id) const;

  // Appends a capture's monitors; the oldest go while more than 2 are kept.
  void gruppe_anhaengen(Aufnahmegruppe gruppe);
  // The oldest capture that holds the id, copied out.
  std::optional<Aufnahmegruppe> gruppe_mit(const std::string& id) const;

 private:
  mutable std::mutex speicher_mutex_;
  std::deque<std::pair<std::string, std::vector<std::uint8_t>>> speicher_;
  mutable std::mutex info_mutex_;
  std::map<std::string, FotoInfo> infos_;
  mutable std::mutex gruppen_mutex_;
  std::deque<Aufnahmegruppe> gruppen_;
};

// The store of this process.
FotoAblage& fotoablage();

}  // namespace kv::bildschirmfoto
