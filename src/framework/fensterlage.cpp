#include "framework/fensterlage.hpp"

#include <cmath>

namespace kv::framework {

namespace {

// Far beyond any desktop; keeps the conversion to int defined.
constexpr double GRENZE = 1'000'000.0;

std::expected<int, std::string> koordinate(const nlohmann::json& args, const char* name, std::string_view op) {
  auto fehler = [&] { return std::unexpected("invalid args `" + std::string(name) + "` for command `" + std::string(op) + "`"); };
  if (!args.is_object()) return fehler();
  auto it = args.find(name);
  if (it == args.end() || !it->is_number()) return fehler();
  const double wert = it->get<double>();
  if (!std::isfinite(wert) || std::fabs(wert) > GRENZE) return fehler();
  return static_cast<int>(std::lround(wert));
}

}  // namespace

nlohmann::json monitore_json(const std::vector<Monitor>& monitore) {
  nlohmann::json liste = nlohmann::json::array();
  for (const auto& m : monitore)
    liste.push_back({{"x", m.x * m.skala},
                     {"y", m.y * m.skala},
                     {"breite", m.breite * m.skala},
                     {"hoehe", m.hoehe * m.skala},
                     {"skala", m.skala}});
  return liste;
}

nlohmann::json punkt_json(Punkt p) { return {{"x", p.x}, {"y", p.y}}; }

std::expected<Punkt, std::string> punkt_argumente(const nlohmann::json& args, std::string_view op) {
  auto x = koordinate(args, "x", op);
  if (!x) return std::unexpected(x.error());
  auto y = koordinate(args, "y", op);
  if (!y) return std::unexpected(y.error());
  return Punkt{*x, *y};
}

}  // namespace kv::framework
