#pragma once
// Unlocking: the key from what the user typed, the database from the chosen
// local file or from the server (the local copy when the service cannot be
// reached, read-only; also when the server copy is damaged), earlier unsaved
// changes merged in, and the new open state put in place.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Builds the complete open state without the vault lock and takes the lock
// only to put it in place (and merge earlier unsaved changes). On failure,
// and when the vault was locked or moved meanwhile, it is left as it was.
std::expected<TresorStatus, ApiFehler> tresor_oeffnen(TresorHalter& halter, std::string_view master,
                                                      const std::optional<std::string>& keyfile);

// The current vault's bytes as the unlock reads them: the chosen local file,
// or the server vault with the listing taken before its download; with
// `offline_erlaubt`, signed out or unreachable, the local copy (offline).
struct TresorStand {
  kdbx::Bytes bytes;
  std::optional<ServerDateiInfo> info;
  bool offline = false;
};
std::expected<TresorStand, ApiFehler> tresor_stand_holen(TresorHalter& halter, const OeffnerStart& start,
                                                         bool offline_erlaubt);
// Opens these bytes with the key as the unlock does and puts the state in
// place through `offen_einsetzen`.
std::expected<TresorStatus, ApiFehler> tresor_stand_oeffnen(TresorHalter& halter, const OeffnerStart& start,
                                                            const TresorStand& stand, TresorSchluessel schluessel);

}  // namespace kv::tresor
