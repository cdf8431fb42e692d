#pragma once
// The records the window application, the set-up mode and the helper
// exchange in the install folder, and the device-name rule. Each is written
// as compact JSON with its keys in a fixed order and read tolerantly (keys in
// any order, unknown keys ignored; where noted also as an array of the values
// in order). A key given twice makes any of them unreadable.
#include <array>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kv::systemsicherung_win {

// daten/konfig.json: all three keys required.
struct Geheim {
  std::string geraet;
  std::string passwort;
  std::string sid;
};
std::string geheim_json(const Geheim& g);
std::expected<Geheim, std::string> helfer_geheim_lesen(std::string_view text);

// daten/auftrag/auftrag.json.
struct Auftrag {
  std::string id;
  std::string aktion;  // "sichern", "staende" or "loeschen"
  std::string repo;
  std::array<std::uint32_t, 3> behalten{};  // daily, weekly, monthly
  std::optional<std::string> stand;

  bool operator==(const Auftrag&) const = default;
};
std::string auftrag_json(const Auftrag& a);
std::expected<Auftrag, std::string> auftrag_lesen(std::string_view text);

// daten/ausgabe/status.json.
struct HelferStatus {
  std::string id;
  std::string zustand;  // "laeuft", "fertig" or "fehler"
  std::string schritt;
  std::uint64_t fertig = 0;
  std::uint64_t gesamt = 0;
  std::int64_t zeit = 0;
  std::optional<std::string> meldung;
  std::optional<std::string> ergebnis;
  std::optional<std::uint64_t> neu;

  bool operator==(const HelferStatus&) const = default;
};
std::string helfer_status_json(const HelferStatus& s);
std::expected<HelferStatus, std::string> helfer_status_lesen(std::string_view text);

// The status one helper run shares between its threads; every change and
// every write of status.json happens under `sperre`.
struct GeteilterStatus {
  std::mutex sperre;
  HelferStatus status;
};

// Writes status.json in the output folder through status.tmp and a rename.
// A failure is dropped; the next write tries again.
void helfer_status_schreiben(const HelferStatus& s);

// daten/ausgabe/eingerichtet.json.
struct Eingerichtet {
  std::string geraet;
  std::string version = "1";

  bool operator==(const Eingerichtet&) const = default;
};
std::string eingerichtet_schreiben(const Eingerichtet& e);
std::expected<Eingerichtet, std::string> eingerichtet_lesen(std::string_view text);

// The name of a device's repository folder: 1 to 40 of a-z, 0-9, "-", "_"
// and ".", not beginning with ".".
bool geraetename_pruefen(std::string_view name);

}  // namespace kv::systemsicherung_win
