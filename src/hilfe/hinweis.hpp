#pragma once
// Remote help as far as window and exit handling need it: ending remote
// control, closing the sharing-notice windows with their emergency-off
// shortcut, and the handler of that shortcut.
#include <string_view>

#include "framework/app.hpp"

namespace kv::hilfe {

inline constexpr std::string_view NOTAUS_TASTE = "Ctrl+Shift+F12";

// Whether remote control is granted right now (process-wide).
bool steuerung_aktiv();
void steuerung_gewaehren();

// Ends remote control; harmless when none is running.
void hilfe_steuerung_beenden();

// Closes every window whose label begins with "hilfe-hinweis" and releases
// the emergency-off shortcut; harmless when there is none.
void hilfe_hinweis_schliessen(framework::App& app);

// The global-shortcut handler: on a key press ends control, tells the main
// window ("hilfe-not-aus"), ends control again and closes the notice windows.
void hilfe_notaus_taste(framework::App& app, std::string_view kurzbefehl, bool gedrueckt);

}  // namespace kv::hilfe
