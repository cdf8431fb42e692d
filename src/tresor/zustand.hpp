#pragma once
// The vault member of AppState: the holder with its three locks (the vault
// lock over the state, the activity lock, the location lock) and the vault
// state itself, locked or open. Task threads hold the vault lock, also across
// service calls; a handler on the main thread only ever tries it once.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "tresor/kdbx/model.hpp"
#include "tresor/tresor_datei.hpp"

namespace kv::framework {
class App;
}

namespace kv::tresor {

// Entry UUID -> the text of its "otp" field: the 2FA keys a save must keep.
using OtpStand = std::unordered_map<kdbx::Uuid, std::string, kdbx::UuidHash>;

struct TresorGesperrt {};

// The open vault. Dropping it wipes the key and every secret of the database.
struct TresorOffen {
  kdbx::Database db;
  TresorSchluessel schluessel;
  std::optional<std::string> hinweis;
  std::optional<ServerDateiInfo> server_info;
  std::optional<OtpStand> otp_grundstand;
  std::optional<std::chrono::year_month_day> sicherung_tag;
  bool nur_lesen = false;
  bool ungespeichert = false;
  bool speicher_voll = false;
  bool sortier_sicherung = false;
  // "ungespeichert.kdbx" holds this state's contents (its own failed save or
  // the merge at unlock), so a successful save may delete it; a file of
  // another state is only ever moved aside.
  bool ungespeichert_eigen = false;
};

using TresorZustand = std::variant<TresorGesperrt, TresorOffen>;

// A key the key-file search found for a backup: kept under the vault lock
// until the next lock, search or sign-out, so that restoring that backup
// with the same master password uses it.
struct GefundenerSchluessel {
  std::string sicherung;
  TresorSchluessel schluessel;
};

struct TresorHalter {
  // Application handle (events, dialogs); absent in tests of the core.
  framework::App* app = nullptr;
  std::filesystem::path datenordner;
  // The server copy through the service session.
  std::shared_ptr<TresorDienst> dienst;

  std::mutex mutex;  // the vault lock
  TresorZustand zustand = TresorGesperrt{};
  std::optional<GefundenerSchluessel> gefunden;  // under the vault lock

  std::mutex aktivitaet_mutex;
  std::chrono::steady_clock::time_point letzte_aktivitaet = std::chrono::steady_clock::now();

  std::mutex ort_mutex;
  std::optional<std::filesystem::path> ort;  // a chosen local vault file; none: the server vault

  // A copy of the chosen location.
  std::optional<std::filesystem::path> ort_holen();
  // Sets the last-activity instant to now.
  void beruehren();
  // Under the vault lock: drops an open state (wiping its key) and a key the
  // key-file search found.
  void sperren();
};

inline TresorOffen* offen(TresorZustand& z) { return std::get_if<TresorOffen>(&z); }

}  // namespace kv::tresor
