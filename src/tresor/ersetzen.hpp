#pragma once
// Putting another file or another key under the vault, each after the
// previous state was backed up: making given bytes the server vault,
// replacing the vault by a file from this computer, changing the key.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

// Proves the key, gives a file in an older format the settings of a new
// vault, uploads it, writes the local copy and opens it; with
// `ungespeichertes_wegsichern` changes this device kept for the previous
// vault go into a backup once the new one stands. Refused for a local-file
// vault. The caller does not hold the vault lock; it is taken only to put
// the state in place (`offen_einsetzen` with `start`).
std::expected<TresorStatus, ApiFehler> tresor_einsetzen(TresorHalter& halter, const OeffnerStart& start,
                                                        kdbx::ByteView bytes, TresorSchluessel schluessel,
                                                        bool ungespeichertes_wegsichern);

// Replaces the server vault by the file `local`, which the user must have
// picked in an open dialog of ours; the server file is backed up first.
std::expected<TresorStatus, ApiFehler> tresor_ersetzen(TresorHalter& halter, const std::string& local,
                                                       std::string_view master,
                                                       const std::optional<std::string>& keyfile);

// `keyfile`: "neu" (the file `keyfile_neu`), "entfernen", anything else keeps it.
std::expected<TresorStatus, ApiFehler> tresor_schluessel_aendern(TresorHalter& halter, std::string_view alt,
                                                                 std::string_view neu,
                                                                 const std::optional<std::string>& keyfile,
                                                                 const std::optional<std::string>& keyfile_neu);

ApiFehler nur_server_fehler();

}  // namespace kv::tresor
