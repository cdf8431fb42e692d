#pragma once
// The system image stream: a magic line, the header (the computer and the
// disk's partition table), the disk's leading area, each partition saved
// byte for byte, the system partition as its used clusters, and an end
// record. Every data part is followed by its SHA-256. Written once, front to
// back, into restic's standard input.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "abbild/quelle.hpp"
#include "systemsicherung_win/datensaetze.hpp"

namespace kv::abbild {

inline constexpr std::string_view MAGIE = "KORVANE-SYSTEMABBILD-v1\n";
inline constexpr std::size_t SCHREIBPUFFER = 1 << 20;
inline constexpr std::size_t LESEPUFFER = 4 << 20;

struct AbbildTeil {
  std::uint32_t nr = 0;
  std::uint64_t start = 0;
  std::uint64_t laenge = 0;
  std::string typ;
  std::optional<std::string> guid;
  bool aktiv = false;
  std::optional<std::string> laufwerk;
  std::string gesichert;  // "ntfs", "roh" or "nein"

  bool operator==(const AbbildTeil&) const = default;
};

struct Datentraeger {
  std::string stil;
  std::uint64_t groesse = 0;
  std::uint32_t sektor = 0;
  std::optional<std::string> guid;
  std::optional<std::uint32_t> signatur;
  std::vector<AbbildTeil> partitionen;
};

struct AbbildKopf {
  std::uint32_t version = 1;
  std::string erstellt;
  std::string rechner;
  std::string system;
  bool bitlocker = false;
  Datentraeger datentraeger;
};

struct SatzKopf {
  std::string art;  // "anfang", "partition", "ende"
  std::optional<std::uint32_t> nr;
  std::uint64_t start = 0;
  std::uint64_t laenge = 0;
  std::string modus;  // "roh", "ntfs", "" (ende)
  std::uint64_t cluster = 0;
  std::uint64_t cluster_anzahl = 0;
};

std::string abbild_kopf_json(const AbbildKopf& k);
std::string satz_kopf_json(const SatzKopf& s);

// The system partition's used clusters: C bytes each, K of them, one bit per
// cluster (least significant first); `sicht` reads the partition.
struct Belegung {
  std::uint64_t c = 0;
  std::uint64_t k = 0;
  std::span<const std::uint8_t> bitmap;
};

struct Quellen {
  Quelle& platte;      // the whole disk
  VolumenSicht sicht;  // the system partition through its copy
};

// Writes the whole stream into `stdin_fd` (taken over and closed on return;
// -1: "kein stdin"). Progress goes to `fertig` and `zeit` of the shared
// status. Partitions of the plan marked "ntfs" take the used clusters.
std::expected<void, std::string> abbild_schreiben(int stdin_fd, const AbbildKopf& kopf,
                                                  systemsicherung_win::GeteilterStatus& status, std::uint64_t a,
                                                  Quellen quellen, const std::vector<AbbildTeil>& plan,
                                                  const Belegung& belegung);

}  // namespace kv::abbild
