#pragma once
// A native open or save dialog waited for on the calling task's thread (the
// dialog itself runs on the UI thread). Never call it on the UI thread.
#include <expected>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace kv::framework {

enum class DialogArt { oeffnen, speichern };

// The chosen paths (empty when cancelled), or the framework's text of a
// failed dialog.
std::expected<std::vector<std::string>, std::string> dialog_abwarten(App& app, const DialogOptionen& o, DialogArt art);

}  // namespace kv::framework
