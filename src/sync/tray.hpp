#pragma once
// The tray icon of folder sync: it exists while folder sync is on. A left
// click shows the main window; the menu opens it, pauses or resumes the
// mirror (relabelling its entry), or quits (an exit request that open
// containers may hold back). Its tooltip follows the mirror's status.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace kv::sync {

struct SyncEngine;

// Creates the icon unless it exists (on), or removes it (off). A failure is
// written to standard error only; the mirror works on without an icon.
void tray_create(framework::App& app, bool on);

// A click on the icon (empty id) or a menu entry. Without an engine the
// pause entry does nothing.
void tray_ereignis(framework::App& app, SyncEngine* engine, std::string_view id);

// "Korvane Download – Synchronisation: " and the state word of a status.
std::string tray_tooltip_text(const nlohmann::ordered_json& status);

}  // namespace kv::sync
