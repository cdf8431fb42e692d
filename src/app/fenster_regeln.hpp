#pragma once
// Rules of the window application that need no window: showing the main
// window, the second start, the screen-capture permission decision and the
// link rules of windows with own pages.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "util/url.hpp"

namespace kv::app {

// Show, unminimise and focus the window "main"; nothing when it is gone.
void hauptfenster_zeigen(framework::App& app);

// The running instance's answer to a second start: its arguments are ignored.
void zweite_instanz(framework::App& app, const std::vector<std::string>& args, const std::string& ordner);

// True when the program was started with the user session: some argument
// (the program path included) is exactly "--minimized".
bool minimiert_angefordert(const std::vector<std::string>& args);

// Screen-share deadline in seconds since 1970 (0: none prepared).
std::atomic<std::uint64_t>& teilen_frist();
std::uint64_t jetzt_sekunden();

// Permission decision for every webview request.
framework::Erlaubnisantwort teilen_freigabe_pruefen(std::string_view label, framework::Erlaubnisart art);

// True for the application's own addresses (own scheme, the local host over
// http(s), about). A blob or data address is none: a window that went there
// would show content no rule of ours has looked at in place of its page.
// (Frames can only load the message scheme, by the page's frame policy.)
bool interne_adresse(const url::Url& u);
// Own addresses stay; other http(s) addresses go to the system browser; the
// rest is refused.
bool navigation_pruefen(framework::App& app, const url::Url& ziel);
// New windows are never opened; http(s) addresses go to the system browser.
void neues_fenster_pruefen(framework::App& app, const url::Url& ziel);

// The same rules on unparsed addresses, as the window back end hands them in.
bool navigation_pruefen_text(framework::App& app, const std::string& ziel);
void neues_fenster_pruefen_text(framework::App& app, const std::string& ziel);

}  // namespace kv::app
