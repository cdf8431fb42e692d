#pragma once
// What the authenticator needs of the vault: the two-factor entries in the
// user's order, adding entries to group "Authenticator", and removing keys.
// The writing operations change and save under one hold of the vault lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::authenticator {

struct AuthEintrag {
  std::string id;  // 36 characters, lower case
  std::string titel, konto, gruppe;
  tresor::kdbx::SecretString otp;  // trimmed
  std::optional<std::uint32_t> reihe;
  std::string titel_klein;  // the title in lower case (full Unicode), the sort key
};

struct AuthEintragNeu {
  std::string titel, konto;
  tresor::kdbx::SecretString otp;
};

// "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren."
ApiFehler auth_gesperrt_fehler();
// "Tresor ist offline geöffnet – nur lesen."
ApiFehler auth_offline_fehler();

// "Auth-Reihe" trimmed: decimal digits after an optional "+", at most 2^32 - 1.
std::optional<std::uint32_t> reihe_lesen(std::string_view text);
// The list order: positions first and ascending, then by lower-cased title.
bool auth_reihe_vergleichen(const AuthEintrag& a, const AuthEintrag& b);

// Every entry outside a group named "Papierkorb" with a non-blank "otp", sorted stably.
std::vector<AuthEintrag> auth_eintraege_sammeln(const tresor::kdbx::Database& db);

std::expected<std::vector<AuthEintrag>, ApiFehler> auth_eintraege_auflisten(tresor::TresorHalter& h);
// The new entries' ids in row order.
std::expected<std::vector<std::string>, ApiFehler> auth_eintraege_hinzufuegen(tresor::TresorHalter& h,
                                                                              std::vector<AuthEintragNeu> zeilen);
// The number of ids given.
std::expected<std::size_t, ApiFehler> auth_eintraege_entfernen(tresor::TresorHalter& h,
                                                               const std::vector<std::string>& ids);

}  // namespace kv::authenticator
