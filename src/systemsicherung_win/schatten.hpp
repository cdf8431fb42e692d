#pragma once
// The copy of the system partition a run reads: the partition itself when
// nothing has it mounted writable, or an LVM snapshot of the root volume.
// The snapshot's ID ("<vg>/korvane-<8 hex>") is in daten/schatten.txt from
// before it is made until it is removed, so a later run removes one that a
// killed run left.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abbild/quelle.hpp"
#include "systemsicherung_win/belegung.hpp"
#include "systemsicherung_win/lage.hpp"
#include "systemsicherung_win/lvm.hpp"
#include "systemsicherung_win/momentaufnahme.hpp"

namespace kv::systemsicherung_win {

// Reads of a file or device shifted by a fixed offset.
class VersatzQuelle final : public abbild::Quelle {
 public:
  VersatzQuelle(int fd, std::uint64_t versatz) : fd_(fd), versatz_(versatz) {}
  std::expected<std::size_t, std::string> lesen(std::uint64_t offset, std::span<char> ziel) override {
    return abbild::FdQuelle(fd_).lesen(versatz_ + offset, ziel);
  }

 private:
  int fd_;
  std::uint64_t versatz_;
};

class Kopie {
 public:
  ~Kopie();
  std::string kennung;       // the snapshot's ID, empty when the partition is read as it is
  std::string beschreibung;  // the device the copy is read from
  std::string pfad;          // file or device holding the copy
  std::uint64_t versatz = 0; // where the partition starts in it
  std::uint64_t laenge = 0;

  abbild::Quelle& quelle() { return *quelle_; }
  // The partition's used-block map, read from the copy.
  std::expected<Belegungskarte, std::string> belegung(const std::vector<std::string>& swaps) const;

 private:
  friend std::expected<std::unique_ptr<Kopie>, std::string> momentaufnahme_anlegen(const Momentaufnahme&, const Systemort&,
                                                                                   const Teil&);
  friend void momentaufnahme_entfernen(Kopie&);
  friend std::expected<LvmLage, std::string> lvm_anlegen(Kopie&, const Momentaufnahme&, const Systemort&, std::uint64_t);
  int fd_ = -1;
  std::unique_ptr<abbild::Quelle> quelle_;
  // On LVM: the root volume's place, and its snapshot read as a volume.
  std::optional<LvmLage> lvm_;
  std::unique_ptr<abbild::Quelle> volumen_;
};

std::expected<std::unique_ptr<Kopie>, std::string> momentaufnahme_anlegen(const Momentaufnahme& wahl, const Systemort& ort,
                                                                         const Teil& teil);

// Removes the snapshot (if any) and schatten.txt; safe to call twice.
void momentaufnahme_entfernen(Kopie& k);

// True for IDs of the form "<vg>/korvane-<8 lower-case hex digits>".
bool schatten_kennung_gueltig(std::string_view id);

// Removes the snapshot the ID names, only when it has our form, and deletes
// schatten.txt in any case. Never fails.
void schattenkopie_loeschen(std::string_view id);

// At the start of a run: the snapshot a killed run left behind.
void momentaufnahme_aufraeumen();

}  // namespace kv::systemsicherung_win
