#pragma once
// The sharing notice of remote help: the red bar at the top of the screen
// while the screen is shared, with its emergency-off shortcut; the
// emergency off itself; and drawing the user's attention to the main window.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "hilfe/steuerung.hpp"

namespace kv::hilfe {

inline constexpr std::string_view NOTAUS_TASTE = "Ctrl+Shift+F12";
inline constexpr std::string_view HINWEIS_PRAEFIX = "hilfe-hinweis";
inline constexpr int HINWEIS_BREITE = 480;
inline constexpr int HINWEIS_HOEHE = 50;

// The notice page's address: control characters dropped, at most 120
// characters kept, form-encoded, and "&s=1" when the withdraw action is offered.
std::string hinweis_adresse(std::string_view text, bool entziehen_anbieten);

// The notice's logical position on a monitor with physical top left (mx, my),
// physical width mw and this scale: centred, 6 logical pixels below the top.
framework::Punkt hinweis_position(int mx, int my, int mw, double skala);

// Closes every window whose label begins with "hilfe-hinweis" and releases
// the emergency-off shortcut; harmless when there is none.
void hilfe_hinweis_schliessen(framework::App& app);

// Replaces the notice: earlier ones closed first; no text ends the session
// (control ended too); else a new notice window on the current monitor and
// the shortcut registered. The error is "Hinweisfenster: " + the framework's text.
std::expected<void, std::string> hinweis_zeigen(framework::App& app, const std::optional<std::string>& text,
                                                bool steuerung);

// The emergency off: ends control, tells the main window ("hilfe-not-aus"),
// ends control again (a grant that came meanwhile) and closes the notices.
void hilfe_not_aus(framework::App& app);

// The global-shortcut handler: a press is the emergency off, a release nothing.
void not_aus_tastendruck(framework::App& app, std::string_view kurzbefehl, bool gedrueckt);

// Shows the main window when hidden, restores it when minimised and asks for
// the user's attention; never asks for the focus. Nothing without a main window.
void hilfe_aufmerksamkeit(framework::App& app);

}  // namespace kv::hilfe
