#pragma once
// Injected keyboard and mouse input on the local desktop: what remote help
// replays. One device per input thread; it remembers what it holds down and
// releases it, and gives back what it borrowed, when it goes.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace kv::platform {

// The named keys of remote input.
enum class Taste {
  Escape, Delete, Insert, PageUp, PageDown, Home, End, Enter, Tab, Backspace,
  Links, Rechts, Hoch, Runter, Shift, Control, Alt, Meta, Leertaste,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A key to press: a named one, or the key the local layout has for a
// character (a character the layout lacks gets a key of its own for the time).
struct Tastencode {
  enum class Art { Benannt, Zeichen } art = Art::Benannt;
  Taste taste = Taste::Escape;
  char32_t zeichen = 0;
  bool operator==(const Tastencode&) const = default;
};

class Eingabegeraet {
 public:
  virtual ~Eingabegeraet() = default;
  // The pointer onto this pixel of the screen.
  virtual void zeiger_setzen(std::int32_t x, std::int32_t y) = 0;
  // Mouse button 0 left, 1 middle, 2 right.
  virtual void knopf(int knopf, bool gedrueckt) = 0;
  // Wheel notches, one click each: positive dy down, positive dx right.
  virtual void rad(int dx, int dy) = 0;
  virtual void taste(const Tastencode& code, bool gedrueckt) = 0;
  // Types the character into the focused window, whatever the layout.
  virtual void text(char32_t zeichen) = 0;
  // Gives back the keys borrowed for characters.
  virtual void zurueckgeben() = 0;
  // Returns once the desktop has taken everything injected so far.
  virtual void abwarten() {}
  // False once the device can no longer reach the desktop.
  virtual bool verbunden() = 0;
};

// The XTest device on the display of DISPLAY; a bilingual error when no X11
// display with the XTEST extension can be reached. Devices share one
// connection, kept while it works.
std::expected<std::unique_ptr<Eingabegeraet>, std::string> x11_eingabegeraet();
// Opens that connection now (before a screen capture starts, as none may be
// opened while one runs), or checks the one there without a call on it: the
// same error as `x11_eingabegeraet` when it cannot be had.
std::expected<void, std::string> x11_eingabe_vorbereiten();

}  // namespace kv::platform
