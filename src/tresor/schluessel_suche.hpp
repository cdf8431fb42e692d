#pragma once
// The key-file search: every candidate file, with the master password, is
// tried against the current vault and every backup. A hit on the current
// vault opens it; a hit on a backup names it and keeps the key for its
// restore. Candidate contents never leave the back end.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

using KandidatHash = std::array<unsigned char, 32>;  // SHA-256 of the contents

struct SchluesselKandidat {
  std::string name;
  std::string herkunft;
  kdbx::SecureBytes inhalt;
  KandidatHash hash{};
};

struct SchluesselSucheErgebnis {
  bool gefunden = false;
  std::optional<std::string> datei, herkunft, sicherung;
  std::uint64_t geprueft = 0;
  std::uint64_t kandidaten = 0;
};
nlohmann::ordered_json schluessel_suche_json(const SchluesselSucheErgebnis& e);

// Picked files, then each picked folder's regular files (one level, path
// order, at most 200 per folder) of 1 byte to 10 MiB, hashed while read:
// each content once, and no more than the 200 the search keeps (once that
// many are there nothing more is read). Never fails; never waits on a FIFO.
std::vector<SchluesselKandidat> schluessel_kandidaten_sammeln(const std::vector<std::string>& dateien,
                                                              const std::vector<std::string>& ordner);

// Sends {geprueft, gesamt} before every trial. The vault is locked at the
// start; a hit on the current vault opens it through the unlock's path
// (`tresor_stand_oeffnen`), with the listing taken before its bytes.
using SucheMelden = std::function<void(const nlohmann::ordered_json&)>;
std::expected<SchluesselSucheErgebnis, ApiFehler> schluessel_suche_kern(TresorHalter& halter,
                                                                        std::vector<SchluesselKandidat> gewaehlt,
                                                                        std::string_view master,
                                                                        const SucheMelden& melden);

}  // namespace kv::tresor
