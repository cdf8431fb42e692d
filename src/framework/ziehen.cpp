/*
 * Turns each step of a drag into the event the window's page receives. On a drop the paths are
 * registered with the app before the event goes out, so a page that answers at once with one of
 * them finds it already noted.
 */
#include "framework/ziehen.hpp"

#include "framework/app.hpp"

namespace kv::framework {

nlohmann::ordered_json ziehen_json(Ziehschritt schritt, const std::vector<std::string>& pfade, Punkt position) {
  const nlohmann::ordered_json lage = {{"x", position.x}, {"y", position.y}};
  switch (schritt) {
    case Ziehschritt::Betreten: return {{"type", "enter"}, {"paths", pfade}, {"position", lage}};
    case Ziehschritt::Ueber: return {{"type", "over"}, {"position", lage}};
    case Ziehschritt::Ablegen: return {{"type", "drop"}, {"paths", pfade}, {"position", lage}};
    // Leaving carries neither paths nor a position.
    case Ziehschritt::Verlassen: break;
  }
  return {{"type", "leave"}};
}

void ziehen_melden(App& app, std::string_view fenster, Ziehschritt schritt, const std::vector<std::string>& pfade,
                   Punkt position) {
  if (schritt == Ziehschritt::Ablegen)
    for (const auto& pfad : pfade) app.oeffnungspfad_merken(pfad);
  app.emit_an(fenster, ZIEHEN, ziehen_json(schritt, pfade, position));
}

}  // namespace kv::framework
