#pragma once
// The inside of a pass, shared by the files of its steps: the working state
// of one pass and the small helpers its steps use. Not for other modules.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "sync/engine.hpp"
#include "sync/pass.hpp"
#include "sync/scan.hpp"
#include "util/fd.hpp"

namespace kv::sync::pass_intern {

inline constexpr std::size_t STUECK = 262144;
inline constexpr std::size_t PROBLEME_MAX = 200;
// Passes in a row that may find a file freshly written before it is reported
// and no longer hurries the loop.
inline constexpr std::uint32_t FRISCH_RUNDEN_MAX = 5;

// The folder of a relative path, "" at the top; its last name.
std::string ordner_von(const std::string& rel);
std::string name_von(const std::string& rel);

// A local file of the scan opened for reading: no link is followed, a FIFO or
// device put in its place neither blocks nor is read, only a regular file is.
std::expected<Fd, std::string> lokal_oeffnen(const std::filesystem::path& pfad);

// Reads exactly n bytes unless the file ends or fails first; -1 on failure.
ssize_t ganz_lesen(int fd, char* ziel, std::size_t n);

// The local side of a comparison of bytes.
enum class Vergleich { gleich, verschieden, lokal_fehler };

// Everything one pass works on.
struct Pass {
  SyncEngine& e;
  const SyncPair& pair;
  std::optional<std::uint64_t>& quota;
  bool full;
  std::stop_token stop;
  std::uint64_t generation;
  api::ApiSitzung& s;
  std::filesystem::path daten;

  ScanErgebnis scan;
  StateMap map;
  std::vector<std::string> exclude;
  RemoteIndex fern;
  std::vector<std::string> uploads, wieder_hoch, wieder_weg, zurueck, vergessen, kandidaten;
  // Local paths whose server copy is to bear their name (a rename that only
  // changed case); and state entries moved so.
  std::vector<std::string> angleichen;
  std::vector<std::pair<std::string, std::string>> umbenannt;
  // Fresh files reported as written without pause.
  std::vector<std::string> dauernd_frisch;
  bool bald = false;
  // The system's text of the last local read that failed.
  std::string lese_fehler;
  // The pair folder now, and whether another folder stands where the last
  // pass found it: then no local deletion is taken without the user's answer.
  OrdnerIdentitaet ort;
  bool ort_fremd = false;
  bool ort_beantwortet = false;
  std::size_t fehlend_anzahl = 0;
  std::set<std::string> wieder_set;
  std::uint64_t done = 0, hochgeladen = 0, konflikte = 0, papierkorb = 0;
  std::optional<std::string> voll_meldung;
  std::vector<std::string> hochgeladen_liste;
  // Entries changed since the last save, and those of them not yet in the journal.
  bool geaendert = false;
  std::vector<std::string> journal_offen;
  bool loeschungen_ueberholt = false;  // deletions left to the next pass

  Pass(SyncEngine& en, const SyncPair& p, std::optional<std::uint64_t>& q, bool f, std::stop_token st)
      : e(en), pair(p), quota(q), full(f), stop(st), generation(sync_generation(en, p.id)), s(*en.sitzung),
        daten(en.app.datenordner()), fern(p.remoteDir) {}

  // A save dropped or re-pointed the pair since this pass began: it writes
  // and moves nothing more.
  bool veraltet() { return sync_generation(e, pair.id) != generation; }
  bool anhalten() { return e.anhalten.load() || stop.stop_requested() || veraltet(); }
  // The check and the write under one lock: a save that drops the pair
  // meanwhile removes the file after the write, never before it.
  void speichern() {
    sync_state_gesperrt(e, [this] {
      if (veraltet()) return;
      if (e.beim_zustand_schreiben) e.beim_zustand_schreiben();
      sync_state_save(daten, pair.id, map);
    });
    geaendert = false;
    journal_offen.clear();
  }
  // The checkpoint within the uploads: only the new entries, appended.
  void zwischenspeichern() {
    sync_state_gesperrt(e, [this] {
      if (!veraltet()) sync_state_append(daten, pair.id, map, journal_offen);
    });
    journal_offen.clear();
  }
  void fehlschlag(const std::string& rel, const LocalFile& lokal, std::string grund) {
    std::lock_guard l(e.fehlschlaege_mutex);
    e.fehlschlaege[{pair.id, rel}] = Fehlschlag{lokal.size, lokal.mtime, std::move(grund)};
  }
  void eintragen(const std::string& rel, FileState f) {
    map.insert_or_assign(rel, std::move(f));
    journal_offen.push_back(rel);
    geaendert = true;
  }
  std::filesystem::path lokaler_pfad(const std::string& rel, const LocalFile& f) const {
    return std::filesystem::path(pair.localDir) / (f.roh.empty() ? rel : f.roh);
  }

  template <class F>
  void status(F&& f) {
    {
      std::lock_guard l(e.zustaende_mutex);
      auto& z = e.zustaende[pair.id];
      z.id = pair.id;
      f(z);
    }
    sync_notify(e);
  }

  // Paths whose local side is unknown this time: never deletions.
  bool unbekannt(const std::string& rel) const {
    if (scan.frisch.contains(rel) || scan.doppelt.contains(rel)) return true;
    for (const auto& [ordner, _] : scan.fehler)
      if (unter_pfad(rel, ordner)) return true;
    return false;
  }

  // Paths a rule of the scan leaves out, whether or not they exist: excluded
  // folders, names never mirrored (hidden ones when skipped), the trash at
  // the top.
  bool durch_regel_ausgelassen(const std::string& rel) const {
    for (const auto& x : exclude)
      if (unter_pfad(rel, x)) return true;
    std::string_view rest = rel;
    for (bool oben = true; !rest.empty(); oben = false) {
      const auto ende = rest.find('/');
      const std::string_view teil = rest.substr(0, ende);
      if (nie_spiegeln(teil, pair.skipHidden) || (oben && teil == "_Papierkorb")) return true;
      rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
    }
    return false;
  }

  std::expected<bool, ApiFehler> laufen();
  void frische_zaehlen();
  void umbenennungen_finden();
  void vergleichen();
  void loeschkandidaten();
  bool buchfuehrung();
  void antwort_anwenden();
  std::expected<void, ApiFehler> name_angleichen(const std::string& rel, RemoteFile& server);
  std::expected<void, ApiFehler> namen_angleichen();
  std::expected<void, ApiFehler> hochladen_alle();
  std::expected<void, ApiFehler> auffrischen();
  std::expected<void, ApiFehler> in_papierkorb();
  bool abschluss();
  std::expected<Vergleich, ApiFehler> gleiche_bytes(const std::string& rel, int fd, std::uint64_t size);
  std::expected<void, ApiFehler> hochladen(const std::string& rel, int fd, std::uint64_t& size, std::uint64_t& mtime);
};

}  // namespace kv::sync::pass_intern
