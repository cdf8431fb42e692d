#pragma once
// What the window program and the root helper of the USB writer exchange in
// the folder <data folder>/usb: the job (auftrag.json), the helper's status
// (status.json, replaced whole through an exclusively created sibling) and
// the stop mark (abbrechen).
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv::usb {

inline constexpr const char* AUFTRAG_DATEI = "auftrag.json";
inline constexpr const char* STATUS_DATEI = "status.json";
inline constexpr const char* STOPP_MARKE = "abbrechen";

struct UsbAuftrag {
  std::uint8_t sprache = 0;  // the UI language switch of the window program
  std::string iso;           // the image
  std::string laufwerk;      // the stick's device path
  std::uint64_t groesse = 0; // the image's size when the job was made
};

std::string auftrag_text(const UsbAuftrag& a);
std::expected<UsbAuftrag, std::string> auftrag_lesen(std::string_view text);

struct UsbStatus {
  std::string zustand;  // vorbereiten, rechte, schreiben, pruefen, auswerfen | fertig, fehler, abgebrochen
  std::uint64_t fertig = 0;
  std::uint64_t gesamt = 0;
  std::uint64_t bps = 0;
  std::optional<std::string> meldung;
  bool operator==(const UsbStatus&) const = default;
};

bool laeuft(std::string_view zustand);

nlohmann::ordered_json status_json(const UsbStatus& s);

// Writes status.json in the open folder through a sibling created
// exclusively (never through a link), given to the user, renamed over it.
std::expected<void, std::string> status_schreiben(int ordner, const UsbStatus& s, uid_t nutzer, gid_t gruppe);

// Reads status.json of the folder without following a link; none when
// there is no such file.
std::expected<std::optional<UsbStatus>, std::string> status_lesen(const std::filesystem::path& ordner);

}  // namespace kv::usb
