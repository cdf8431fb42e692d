#pragma once
// One picture of every monitor at once, with the windows that lie on each
// monitor and their visible frames, for the screenshot selection: X11
// (RandR monitors, the window manager's stacking list, XShm pixels). The
// rules that pick and clip the windows are plain functions over window
// records, so they can be checked with any monitor layout.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kv::platform {

// A rectangle in pixels of the whole X screen (all monitors).
struct Rechteck {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  bool operator==(const Rechteck&) const = default;
};

struct FotoFenster {
  std::string titel;   // empty when the window has none or it is no valid UTF-8
  std::int32_t x = 0;  // clipped to the monitor, relative to its top left
  std::int32_t y = 0;
  std::uint32_t b = 0;  // both at least 4
  std::uint32_t h = 0;
  bool operator==(const FotoFenster&) const = default;
};

struct MonitorAufnahme {
  std::vector<std::uint8_t> png;  // 8-bit RGBA, breite x hoehe
  std::vector<FotoFenster> fenster;  // centre on this monitor, frontmost first
  std::uint32_t bildschirme = 0;     // monitors in this capture
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The kind of a window as its _NET_WM_WINDOW_TYPE says.
enum class FensterArt {
  Normal,
  Desktop,   // the desktop itself: never listed
  Dock,      // panels and task bars: listed, title or not
  Werkzeug,  // utility, toolbar, menu and the like: listed only with a title
};

// A top-level window as the window manager lists it.
struct FensterDaten {
  std::string klasse;  // WM_CLASS (class part); empty when it cannot be read
  std::string titel;   // _NET_WM_NAME, else WM_NAME, as bytes
  FensterArt art = FensterArt::Normal;
  bool sichtbar = true;
  bool minimiert = false;
  bool eigen = false;               // belongs to this process
  std::optional<Rechteck> rahmen;  // the visible frame on the screen; none when unreadable
};

// Whether the window enters the window list at all.
bool fenster_in_liste(const FensterDaten& f);

// The windows of one monitor, walking `liste` front to back: left out are
// minimised and own windows, frames below 40 x 30, windows whose centre
// lies on another monitor, and those whose part on this one is below 4 x 4;
// the frame is clipped to the monitor, relative to its top left.
std::vector<FotoFenster> fenster_fuer_monitor(const Rechteck& monitor, const std::vector<FensterDaten>& liste);

// The whole pages of a picture buffer that can be given back while it is
// read from the top: bytes before `frei` are given back already, bytes before
// `gelesen` are no longer needed. The range [von, bis) starts at `frei` and
// ends at the last page boundary at or before `gelesen`; a page that still
// holds a byte to be read stays. Empty (von == bis) when no whole page is done.
struct Seitenbereich {
  std::size_t von = 0;
  std::size_t bis = 0;
  bool operator==(const Seitenbereich&) const = default;
};
Seitenbereich gelesene_seiten(std::size_t frei, std::size_t gelesen, std::size_t seite);

// A monitor as RandR reports it.
struct X11Monitor {
  std::string name;
  Rechteck lage;
  bool primaer = false;
};

// The captures below share one connection, kept while it works. This opens
// it now: before a screen share starts, as none may be opened while one runs
// (see GehalteneAnzeige in x11_anzeige.hpp); a bilingual error without display.
std::expected<void, std::string> bildschirm_aufnahme_vorbereiten();

// Every monitor of the display of DISPLAY, in RandR's order (the whole
// screen as one when RandR gives none); a bilingual error without display.
std::expected<std::vector<X11Monitor>, std::string> x11_monitore();

// Captures every monitor of the display of DISPLAY with its windows. Any
// failure ends the whole capture with its text; no monitor gives
// "kein Bildschirm" (German whatever the UI language).
std::expected<std::vector<MonitorAufnahme>, std::string> bildschirm_aufnehmen();

}  // namespace kv::platform
