#pragma once
// Bringing a vault into being while none exists: a new empty vault where the
// vault lives (server or the chosen local file), an existing KeePass file of
// this computer imported into the personal storage area, and new key files.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "tresor/status.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kNeuerTresorName = "Korvane-Tresor";

// The database of a new vault: KDBX 4 with Argon2id (v1.3, 10 iterations,
// 64 MiB, parallelism 2), root and database named "Korvane-Tresor", the
// groups "Allgemein", "Internet", "E-Mail" and "Banking" in that order.
kdbx::Database neue_datenbank();

// Builds and checks the key, refuses an existing vault, writes the new one
// and opens it. The vault lock is taken only to put the new state in.
std::expected<TresorStatus, ApiFehler> tresor_anlegen(TresorHalter& halter, std::string_view master,
                                                      const std::optional<std::string>& keyfile);

// Imports the file `local` as the server vault while the server has none;
// refused while a local vault file is chosen.
// With an application handle the file must have been picked in an open
// dialog of ours; nothing else is read.
std::expected<TresorStatus, ApiFehler> tresor_importieren(TresorHalter& halter, const std::string& local,
                                                          std::string_view master,
                                                          const std::optional<std::string>& keyfile);

// The whole file `pfad`, which the user must have picked in an open dialog
// of ours (not checked without an application handle, as in tests of the
// core); a read failure is "io" with the system's text.
std::expected<kdbx::SecureBytes, ApiFehler> gewaehlte_datei_lesen(const TresorHalter& halter, const std::string& pfad);
// Refuses a key file that is itself a vault file (the first check of a new key).
std::expected<void, ApiFehler> schluesseldatei_kein_tresor(const TresorSchluessel& s);

// A new key file (XML format 2.0 with 32 random bytes) created at `pfad`,
// which must not exist yet; 0600.
std::expected<void, ApiFehler> schluesseldatei_anlegen(const std::filesystem::path& pfad);

}  // namespace kv::tresor
