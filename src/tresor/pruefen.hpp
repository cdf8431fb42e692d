#pragma once
// The check search: entries whose title or user name holds a piece of text,
// in the open vault and in every backup, newest first, one event per source.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

struct PruefTreffer {
  std::string quelle;       // empty: the open vault; else the backup's name
  std::string quelle_zeit;  // the backup's time as the list shows it
  std::string id;           // empty: a backup that does not open
  std::string titel;
  std::string gruppe;
  bool otp_da = false;
  std::uint64_t verlauf_otp = 0;
  std::string geaendert;
};
nlohmann::ordered_json pruef_treffer_json(const PruefTreffer& t);

// The hits of one database for a lower-cased needle.
std::vector<PruefTreffer> datenbank_durchsuchen(const kdbx::Database& db, std::string_view nadel,
                                                std::string_view quelle, std::string_view quelle_zeit);

// Sends each source's payload {geprueft, gesamt, treffer} to `melden`.
using PruefungMelden = std::function<void(const nlohmann::ordered_json&)>;
std::expected<std::vector<PruefTreffer>, ApiFehler> tresor_pruefen(TresorHalter& halter, std::string_view suche,
                                                                  const PruefungMelden& melden);

}  // namespace kv::tresor
