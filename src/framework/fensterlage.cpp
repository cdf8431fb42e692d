/*
 * Converts monitors and points into the form the pages get, and reads the target of a move from
 * their arguments.
 */
#include "framework/fensterlage.hpp"

#include "framework/argumente.hpp"

#include <cmath>

namespace kv::framework {

namespace {

// Far beyond any desktop; keeps the conversion to int defined.
constexpr int GRENZE = 1'000'000;

}  // namespace

nlohmann::json monitore_json(const std::vector<Monitor>& monitore) {
  nlohmann::json liste = nlohmann::json::array();
  // Position is scaled like size: x 1920 at scale 2 becomes 3840.
  for (const auto& m : monitore)
    liste.push_back({{"x", m.x * m.skala},
                     {"y", m.y * m.skala},
                     {"breite", m.breite * m.skala},
                     {"hoehe", m.hoehe * m.skala},
                     {"skala", m.skala}});
  return liste;
}

Punkt logisch(Punkt physisch, double skala) {
  // Written this way round, the test also catches NaN, along with zero and negative scales.
  if (!(skala > 0)) skala = 1;
  // Halves round away from zero: 5 at scale 2 gives 3, -5 gives -3.
  return {static_cast<int>(std::lround(physisch.x / skala)), static_cast<int>(std::lround(physisch.y / skala))};
}

nlohmann::json punkt_json(Punkt p) { return {{"x", p.x}, {"y", p.y}}; }

std::expected<Punkt, std::string> punkt_argumente(const nlohmann::json& args, std::string_view op) {
  auto x = arg_zahl(args, "x", op, -GRENZE, GRENZE);
  if (!x) return std::unexpected(x.error());
  auto y = arg_zahl(args, "y", op, -GRENZE, GRENZE);
  if (!y) return std::unexpected(y.error());
  return Punkt{*x, *y};
}

}  // namespace kv::framework
