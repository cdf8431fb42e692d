#pragma once
// The vault member of AppState: the holder with its three locks (the vault
// lock over the state, the activity lock, the location lock) and the vault
// state itself, locked or open. Task threads hold the vault lock, also across
// service calls; a handler on the main thread only ever tries it once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "api/fehler.hpp"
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
  // Under the vault lock: moves on with every lock (also at sign-out) and
  // every change of location, so an opener that began before publishes nothing.
  std::uint64_t generation = 0;

  std::mutex aktivitaet_mutex;
  std::chrono::steady_clock::time_point letzte_aktivitaet = std::chrono::steady_clock::now();

  std::mutex ort_mutex;
  // A chosen local vault file; none: the server vault. Changed only while
  // the vault lock is held and the vault is locked, so an open state always
  // belongs to the location read under the vault lock.
  std::optional<std::filesystem::path> ort;

  // A copy of the chosen location.
  std::optional<std::filesystem::path> ort_holen();
  // Sets the last-activity instant to now.
  void beruehren();
  // Takes the vault lock: drops an open state (wiping its key) and a key the
  // key-file search found, and moves the generation on.
  void sperren();
  // The same for a caller that holds the vault lock.
  void sperren_unter_sperre();
};

inline TresorOffen* offen(TresorZustand& z) { return std::get_if<TresorOffen>(&z); }

// What an opener read when it began: the generation and the location it
// builds its state for.
struct OeffnerStart {
  std::uint64_t generation = 0;
  std::optional<std::filesystem::path> ort;
};
// Takes the vault lock to read both together.
OeffnerStart oeffner_start(TresorHalter& halter);

// The answer of an opener whose vault was locked or moved while it worked.
ApiFehler inzwischen_gesperrt_fehler();

// The one way an open state is put in place; the caller holds the vault lock.
// When the vault was locked, signed out or its location changed since
// `start`, the new state is dropped (its key wiped) and the vault stays as it
// is. Otherwise the state replaces whatever is there; the result points to it.
std::expected<TresorOffen*, ApiFehler> offen_einsetzen(TresorHalter& halter, const OeffnerStart& start,
                                                       TresorOffen neu);

}  // namespace kv::tresor
