#pragma once
// Where a window stands, in the form the pages get it: the monitors of the
// desktop, the point of a position change, and the event that tells a page
// its window has moved.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::framework {

// Sent to the moved window only, with its new outer position {x, y} in
// logical pixels, whenever the position changes (the page debounces).
inline constexpr std::string_view FENSTER_BEWEGT = "kv:fenster-bewegt";

struct Punkt {
  int x = 0;
  int y = 0;
  bool operator==(const Punkt&) const = default;
};

// A monitor as the desktop reports it: position and size in logical pixels,
// its scale factor and its name (empty when it has none).
struct Monitor {
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
  int skala = 1;
  std::string name;
};

// A point in physical pixels as logical ones on a monitor of this scale
// (rounded to whole pixels).
Punkt logisch(Punkt physisch, double skala);

// The page's form of the monitor list: [{x, y, breite, hoehe, skala}] with
// position and size in physical pixels (the page divides by `skala`).
nlohmann::json monitore_json(const std::vector<Monitor>& monitore);

nlohmann::json punkt_json(Punkt p);

// The point {x, y} of a position change. Numbers are rounded to whole pixels;
// a missing, non-numeric or absurdly large coordinate is refused with the
// framework's argument error for `op`.
std::expected<Punkt, std::string> punkt_argumente(const nlohmann::json& args, std::string_view op);

}  // namespace kv::framework
