#pragma once
// Collecting the attachments of an outgoing message: only paths the picker
// handed out, sizes checked against the route's limits before anything is
// read, each file read through the descriptor it was checked with, then the
// attachments carried along from a forwarded message.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "mail/anhang_auswahl.hpp"
#include "mail/entwurf.hpp"
#include "mail/mime_lesen.hpp"

namespace kv::mail {

struct AnhangGrenzen {
  std::uint64_t je_datei;
  std::uint64_t gesamt;
  std::string meldung;  // picked in the UI language when the limits are taken
};

// Graph: 3 MiB per file, 4 MiB in all; every other route 25 MiB in all. A
// size equal to a limit passes.
AnhangGrenzen anhang_grenzen(bool graph);

struct LokaleAnhaenge {
  std::vector<std::string> pfade;  // the kept paths, repeats dropped
  std::vector<AnhangDaten> daten;
};

// For every path in order: refused with "Anhang wurde nicht über die
// Dateiauswahl gewählt: <name>" unless it is in the picker set, a repeat
// dropped; then every kept file opened and its size checked against the
// limits (running total, saturating); then each read. Nothing is removed
// from the set here.
std::expected<LokaleAnhaenge, ApiFehler> lokale_anhaenge_sammeln(const GewaehlteAnhaenge& gewaehlt,
                                                                 std::span<const std::string> pfade,
                                                                 const AnhangGrenzen& grenzen);

// Appends the forwarded attachments: the total restarts as the bytes of the
// local files, each attachment adds its bytes and must stay within the
// limits; the type comes from its name.
std::expected<void, ApiFehler> weitergeleitete_anfuegen(std::vector<AnhangDaten>& daten,
                                                       std::vector<GeladenerAnhang> weiter,
                                                       const AnhangGrenzen& grenzen);

}  // namespace kv::mail
