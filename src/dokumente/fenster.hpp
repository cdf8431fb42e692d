#pragma once
// The office window: one window labelled "office" showing the page in its
// office mode; the document to show travels in the address fragment
// "#office=<form-encoded JSON state>".
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "framework/app.hpp"

namespace kv::dokumente {

// Compact JSON, then every byte but letters, digits and "*-._" encoded as a
// form value (a space as "+").
std::string buero_zustand_kodieren(const nlohmann::ordered_json& zustand);

// The script that points the open office window at another fragment (the
// fragment as a JSON string literal).
std::string buero_wechsel_skript(std::string_view fragment);

// Opens the office window with the state, or points the open one at it.
std::expected<void, ApiFehler> dokument_fenster_oeffnen(framework::App& app, const nlohmann::ordered_json& zustand);

app::BefehlErgebnis dokument_oeffnen(app::Befehlskontext& k);

}  // namespace kv::dokumente
