#pragma once
// Files dragged onto a window, as its page hears them: one event "kv:ziehen"
// to that window for each step, {type, paths, position}:
//   {"type": "enter", "paths": [...], "position": {x, y}}  the drag came in
//   {"type": "over", "position": {x, y}}                    it moved over the page
//   {"type": "drop", "paths": [...], "position": {x, y}}    it was let go
//   {"type": "leave"}                                       it went away without a drop
// Positions are in logical pixels of the page. A drop makes its paths picked,
// each good for one command call, like the answer of an open dialog.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/fensterlage.hpp"

namespace kv::framework {

inline constexpr std::string_view ZIEHEN = "kv:ziehen";

enum class Ziehschritt { Betreten, Ueber, Ablegen, Verlassen };

class App;

nlohmann::ordered_json ziehen_json(Ziehschritt schritt, const std::vector<std::string>& pfade, Punkt position);

// One step of a drag on the window: tells its page; a drop makes the paths
// picked like an open dialog's answer.
void ziehen_melden(App& app, std::string_view fenster, Ziehschritt schritt, const std::vector<std::string>& pfade,
                   Punkt position);

}  // namespace kv::framework
