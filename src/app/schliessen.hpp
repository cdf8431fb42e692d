#pragma once
// Closing windows and ending the application: the window-event handler, the
// main window's close task, the run-event handler and the quit confirmation.
#include <memory>
#include <string_view>

#include "basis/befehl.hpp"
#include "framework/app.hpp"
#include "integrationen/fenster.hpp"
#include "veracrypt/zustand.hpp"

namespace kv::app {

struct AppState;
using ContainerZustand = veracrypt::ContainerZustand;

inline constexpr std::chrono::seconds HAUPTFENSTER_FRIST{3};

// Open containers, or the table busy at this moment (counted as open).
bool container_offen(ContainerZustand& c);

// A close request of the window with this label; true holds it back.
bool fenster_ereignis(framework::App& app, const std::shared_ptr<AppState>& state, std::string_view label);

// Saves the integration sessions (at most HAUPTFENSTER_FRIST), then ends the
// chat window, remote control and the notice windows, and destroys the main window.
void hauptfenster_schliessen(framework::App& app, std::shared_ptr<integrationen::IntegZustand> integ);

// An exit request; true holds it back (open containers, quitting not
// confirmed), never when the program is to start again after an update.
bool beenden_anfrage(framework::App& app, const std::shared_ptr<AppState>& state);
// The loop is ending: a running drive mount is ended gracefully.
void beenden_ausfuehren(const std::shared_ptr<AppState>& state);

BefehlErgebnis app_beenden(Befehlskontext& k);
// True once after a held exit has put the question about open containers
// (and they are still open, quitting not confirmed): a page that was not
// listening when the event went out, such as a main window opened again,
// asks for it when it mounts.
BefehlErgebnis beenden_frage_abholen(Befehlskontext& k);

}  // namespace kv::app
