#pragma once
// The integration windows: opening one on an allowed address with the stored
// session restored, its navigation rules, and the ways it ends (each of them
// but the disconnection first captures the session into the vault).
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "integrationen/geheimnis.hpp"
#include "integrationen/katalog.hpp"
#include "integrationen/manifest.hpp"
#include "integrationen/zustand.hpp"

namespace kv::integrationen {

// What a window is opened with: the stored session, the manifest, the
// address to load and the user's instance address (when the manifest has one).
struct FensterAnfrage {
  std::vector<CookieEintrag> cookies;
  std::vector<SpeicherEintrag> speicher;
  const Manifest* manifest = nullptr;
  std::string adresse;
  std::optional<std::string> basis;
};

// Opens the integration's window on the address (or, when it is open,
// navigates and shows it). Runs off the main thread.
std::expected<void, ApiFehler> integ_fenster_bauen(framework::App& app, std::shared_ptr<IntegZustand> integ,
                                                       const FensterAnfrage& anfrage);

// Hands an outside address to the system's handler: https and mailto only, at
// most one per window within 2 seconds.
void extern_oeffnen(framework::App& app, const std::string& label, const std::string& adresse);

// The document-start script that puts stored page storage back once per tab;
// empty for no entries.
std::string wiederherstell_skript(std::span<const SpeicherEintrag> speicher);
// A stored cookie as the window's web context takes it; the allowed origins
// tell the kind of a cookie stored without it.
framework::WebCookie cookie_fuer_fenster(const CookieEintrag& cookie, std::string_view start_host,
                                         std::span<const Ursprung> erlaubt);

// The window's title after a finished load of the address: "Name – origin"
// for an https origin, else the name.
std::string fenster_titel(std::string_view name, std::string_view adresse);

// After a page load: captures the session when the window was registered (or
// last captured) at least 15 seconds before `jetzt` and the vault is open.
// Failures are silent; no event.
void integ_nach_laden_sichern(framework::App& app, IntegZustand& integ, const Manifest& m, const std::string& label,
                              std::chrono::steady_clock::time_point jetzt = std::chrono::steady_clock::now());

// Whether the vault is open, read under its lock.
bool tresor_ist_offen(IntegZustand& integ);

// The commands' bodies for a given manifest: open the window on the start
// address, or hand the start address to the system's browser.
std::expected<void, ApiFehler> integ_oeffnen_mit(framework::App& app, std::shared_ptr<IntegZustand> integ,
                                                     const Manifest& m);
std::expected<void, ApiFehler> integ_im_browser_mit(framework::App& app, IntegZustand& integ, const Manifest& m);
// Captures (without asking whether the vault is open), closes, tells every
// window; the capture's failure, after the window is closed.
std::expected<void, ApiFehler> integ_schliessen_mit(framework::App& app, IntegZustand& integ, const Manifest& m);

// Destroys the window and forgets it; never fails, captures nothing.
void integ_fenster_schliessen(framework::App& app, IntegZustand& integ, const std::string& label);

// The close task started for a close request of the window: captures the
// session when the vault is open, destroys and forgets the window, clears its
// closing mark and tells every window.
void integ_schliessen_aufgabe(framework::App& app, std::shared_ptr<IntegZustand> integ, const std::string& label);

// The same for every open integration window in turn, then one event; a stop
// request leaves the windows not yet handled open and sends nothing.
void integ_sitzungen_beenden(std::shared_ptr<IntegZustand> integ, framework::App& app, std::stop_token stop = {});

}  // namespace kv::integrationen
