#pragma once
// Remote control in a help session: the grant (the one screen area in which
// the supporter may act, or none), the check of incoming input events, and
// the input thread that replays them on the desktop and releases whatever
// the supporter still holds when control ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "platform/eingabe_geraet.hpp"

namespace kv::hilfe {

// In pixels of the whole screen, as hilfe_bildschirme reports monitors.
struct Bereich {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t breite = 0;  // 1..16384 to be granted
  std::uint32_t hoehe = 0;
  bool operator==(const Bereich&) const = default;
};

inline constexpr std::uint32_t BEREICH_MAX = 16384;
inline constexpr std::size_t EINGABEN_MAX = 200;

// One input event, read and type-checked; whether it is accepted is
// eingabe_angenommen's business.
struct Eingabe {
  enum class Art { Zeiger, Knopf, Rad, Taste } art = Art::Zeiger;
  double x = 0, y = 0;              // Zeiger: fractions of the area
  std::uint32_t knopf = 0;          // Knopf: 0 left, 1 middle, 2 right
  bool gedrueckt = false;           // Knopf, Taste
  std::int32_t dx = 0, dy = 0;      // Rad: notches
  std::string name;                 // Taste: key name or one character
};

// The grant; empty at start.
std::optional<Bereich> freigabe();
void freigabe_setzen(const Bereich& b);
bool steuerung_aktiv();

// Ends control: empties the grant and, only if it held an area, tells the
// input thread to release everything held. Harmless when none is running.
void hilfe_steuerung_beenden();

// The event with a null payload to the window "main" only.
void hilfe_ereignis_senden(framework::App& app, std::string_view ereignis);

// Named keys and single characters; nothing for an unknown name.
std::optional<platform::Tastencode> taste_zu_code(std::string_view name);

// Whether the event passes its check (it is dropped silently otherwise).
bool eingabe_angenommen(const Eingabe& e);

// The pixel a move lands on: the fractions clamped to 0..1, scaled to the
// last pixel, rounded half away from zero and added to the edge.
struct Pixel {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Pixel&) const = default;
};
Pixel zeiger_pixel(const Bereich& b, double x, double y);

// Hands accepted events, with the area granted when they came, to the input
// thread (started when needed; a new one when the last one has ended).
void eingaben_senden(std::vector<Eingabe> eingaben, const Bereich& b);

// The device the input thread creates on its first message; the XTest
// device of DISPLAY unless a test puts another in (null: XTest again). A
// thread whose device cannot be created ends, and its message is dropped.
using Geraetefabrik = std::function<std::expected<std::unique_ptr<platform::Eingabegeraet>, std::string>()>;
void geraetefabrik_setzen(Geraetefabrik fabrik);

// Waits until the input thread has handled everything sent so far (tests;
// at most 5 s); false when it did not get there.
bool eingaben_abgearbeitet();

}  // namespace kv::hilfe
