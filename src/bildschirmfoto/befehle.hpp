#pragma once
// The screenshot commands: starting one (the program's windows hidden, every
// monitor captured and stored, one selection window over each monitor), the
// selection page's picture and description, cancelling, and finishing (the
// chosen picture stored as a new shot and opened as a new document).
#include <string_view>
#include <vector>

#include "basis/befehl.hpp"
#include "bildschirmfoto/ablage.hpp"
#include "framework/app.hpp"

namespace kv::bildschirmfoto {

// Windows whose label begins with this are selection windows.
inline constexpr std::string_view AUSWAHL_PRAEFIX = "auswahl";

// Closes every selection window.
void auswahlfenster_schliessen(framework::App& app);
// Shows or hides every window that is not a selection window.
void uebrige_fenster_zeigen(framework::App& app, bool sichtbar);

// Where a monitor's selection window goes, in physical pixels.
struct AuswahlPlatz {
  std::string id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
};

// Stores the capture: each monitor's picture, its description and the
// capture's group; the places of the selection windows, in monitor order.
std::vector<AuswahlPlatz> aufnahme_ablegen(FotoAblage& ablage, std::vector<platform::MonitorAufnahme> aufnahme);

// Opens "auswahl-<n>" over each monitor: hidden, frameless, above the
// others, out of the task bar, then placed, sized, shown and focused. A
// window that cannot be made closes those of this call and fails with the
// framework's text.
std::expected<void, std::string> auswahlfenster_oeffnen(framework::App& app, const std::vector<AuswahlPlatz>& plaetze);

app::BefehlErgebnis bildschirmfoto_starten(app::Befehlskontext& k);
app::BefehlErgebnis bildschirmfoto_info(app::Befehlskontext& k);
app::BefehlErgebnis bildschirmfoto_bild(app::Befehlskontext& k);
app::BefehlErgebnis bildschirmfoto_abbrechen(app::Befehlskontext& k);
app::BefehlErgebnis bildschirmfoto_fertig(app::Befehlskontext& k);

}  // namespace kv::bildschirmfoto
