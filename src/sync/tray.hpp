#pragma once
// The tray icon of folder sync: only while folder sync is on. Its menu opens
// the main window or quits (an exit request that open containers may hold back).
#include <string_view>

#include "framework/app.hpp"

namespace kv::sync {

void tray_create(framework::App& app, bool enabled);

// A click on the icon (empty id) or a menu entry.
void tray_ereignis(framework::App& app, std::string_view id);

}  // namespace kv::sync
