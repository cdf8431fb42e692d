#pragma once
// The vault's backups in "/Persoenlich/Passwörter/Sicherungen": their names,
// the writer with its pruning, the list and the download of one backup.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "tresor/zustand.hpp"

namespace kv::tresor {

inline constexpr std::string_view kSicherungsOrdner = "/Persoenlich/Passwörter/Sicherungen";

struct SicherungEintrag {
  std::string name;
  std::string zeit;  // "%d.%m.%Y %H:%M" of the name's time stamp
  std::uint64_t groesse = 0;
  std::string anlass;
};
nlohmann::ordered_json sicherung_json(const SicherungEintrag& e);

struct SicherungsName {
  std::chrono::local_seconds zeit;
  std::string anlass;  // empty: none
};

// "%d.%m.%Y %H:%M", the pattern of times shown to the page.
std::string zeit_fuer_seite(std::chrono::local_seconds t);

// The local wall-clock time now, to the second.
std::chrono::local_seconds lokal_jetzt();

std::string sicherung_dateiname(std::chrono::local_seconds zeit, std::string_view anlass);
std::optional<SicherungsName> sicherung_name_lesen(std::string_view name);

// The backups of a listing that no rule keeps (the 10 newest, the newest of
// each of the 30 latest days and of the 12 latest months), newest first.
// Folders and names of another form are never among them, nor `neu`, the
// backup just written (with the clock behind it may sort below all others).
std::vector<std::string> sicherungen_ausduennen(const std::vector<DienstEintrag>& liste, std::string_view neu = {});

// Uploads the bytes as a backup named after `jetzt` and the reason (a name
// already taken moves on by a second), then prunes the folder. A failed
// upload leaves its warning in `hinweis` and gives false; a success clears a
// warning ("⚠ …") left there.
bool tresor_sicherung_anlegen(TresorDienst& dienst, kdbx::ByteView bytes, std::string_view anlass,
                              std::optional<std::string>& hinweis, std::chrono::local_seconds jetzt = lokal_jetzt());

// Newest first; empty for a local-file vault and while the folder is missing.
std::expected<std::vector<SicherungEintrag>, ApiFehler> sicherungen_auflisten(TresorHalter& halter);
std::expected<kdbx::Bytes, ApiFehler> sicherung_finden(TresorDienst& dienst, std::string_view name);

}  // namespace kv::tresor
