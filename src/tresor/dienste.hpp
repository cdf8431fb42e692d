#pragma once
// What the entry services share, through which other subsystems keep their
// data in the open vault: the refusal texts of a locked or offline vault,
// the fixed group a writer creates when missing, writing named fields with
// history, and the list order by title.
//
// A writing service checks its arguments, takes the vault lock, changes the
// entries and saves through the save core before it lets go of the lock, so
// that no other task sees or saves half a change. An update that changes no
// value leaves the entry, its history and the file alone.
#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"
#include "util/utf8.hpp"

namespace kv::tresor {

// A refusal text; without an English text the German one shows in both languages.
struct DienstText {
  std::string_view de, en;
  ApiFehler fehler() const;
};

inline constexpr DienstText kPasswortTresorGesperrt{
    "Passwort-Tresor ist gesperrt – bitte zuerst unter 🔐 Passwörter entsperren.",
    "Password vault is locked – please unlock it under 🔐 Passwords first."};
inline constexpr DienstText kTresorGesperrtEntsperren{"Tresor ist gesperrt – bitte zuerst entsperren.",
                                                      "Vault is locked – please unlock it first."};
inline constexpr DienstText kTresorGesperrt{"Tresor ist gesperrt.", {}};
inline constexpr DienstText kTresorOfflineGeoeffnet{"Tresor ist offline geöffnet – nur lesen.",
                                                    "Vault is opened offline – read only."};
inline constexpr DienstText kOfflineGeoeffnet{"Offline geöffnet – nur lesen.", "Opened offline – read only."};

// The open vault for a service that holds the vault lock, or the service's
// text for a locked vault; a writer also refuses a vault opened offline.
std::expected<TresorOffen*, ApiFehler> zum_lesen(TresorHalter& halter, DienstText gesperrt);
std::expected<TresorOffen*, ApiFehler> zum_schreiben(TresorHalter& halter, DienstText gesperrt, DienstText offline);

// The fixed group (first root child of that name, ASCII case ignored), or a
// new one directly under the root, named exactly so, with its times now.
kdbx::Group& feste_gruppe_holen(kdbx::Database& db, std::string_view name, kdbx::Time jetzt, bool& angelegt);

// A field a service writes.
struct FeldWert {
  std::string_view name;
  std::string_view wert;
  bool geschuetzt = false;
};

// A new entry at the end of the group with these fields, all its times now.
kdbx::Entry& eintrag_anlegen(kdbx::Group& gruppe, std::span<const FeldWert> felder, kdbx::Time jetzt);
// When a field is missing or holds another value or protection: the present
// state goes into the history (within the history limits of the meta data),
// the fields are written and the modification time is now. Fields not named
// stay as they are. False when nothing differed.
bool eintrag_aendern(kdbx::Entry& e, const kdbx::Meta& meta, std::span<const FeldWert> felder, kdbx::Time jetzt);

// Under the vault lock: without an id a new entry in the fixed group (created
// when missing), answered with its id; with an id an update of the entry that
// lies directly in that group, answered with the id as given ("Ungültige
// Kennung.", or not_found with the id). Saves through the save core when
// something changed.
std::expected<std::string, ApiFehler> in_gruppe_schreiben(TresorHalter& halter, TresorOffen& z,
                                                         std::string_view gruppe, const std::optional<std::string>& id,
                                                         std::span<const FeldWert> felder);

// A field's value, nothing when the entry has no such field.
std::optional<std::string_view> feld(const kdbx::Entry& e, std::string_view name);

// True when the text holds an ASCII or other Unicode white-space character.
bool enthaelt_leerraum(std::string_view text);

// Stable order by the title in full Unicode lower case, compared bytewise.
template <class T, class Titel>
void nach_titel_sortieren(std::vector<T>& zeilen, Titel titel) {
  std::vector<std::pair<std::string, T>> mit_schluessel;
  mit_schluessel.reserve(zeilen.size());
  for (auto& z : zeilen) mit_schluessel.emplace_back(utf8::klein(titel(z)), std::move(z));
  std::stable_sort(mit_schluessel.begin(), mit_schluessel.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < zeilen.size(); ++i) zeilen[i] = std::move(mit_schluessel[i].second);
}

}  // namespace kv::tresor
