#pragma once
// Waiting on a task thread for an answer of the window back end, which comes
// on the main loop: at most a time limit, and never past a stop request. A
// late answer finds nobody waiting and is dropped.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace kv::integrationen {

// How long the page's script may take to answer.
inline constexpr std::chrono::seconds SKRIPT_FRIST{3};
// How long the window's cookie listing may take; the main loop answers it
// at once unless it is stuck.
inline constexpr std::chrono::seconds COOKIE_FRIST{10};

// The window's cookies; none when no answer came in time or on a stop request.
std::optional<std::expected<std::vector<framework::WebCookie>, std::string>> cookies_abwarten(
    framework::App& app, const std::string& label, std::stop_token stop,
    std::chrono::milliseconds frist = COOKIE_FRIST);

// The script's value as JSON text; none when no answer came in time.
std::optional<std::expected<std::string, std::string>> skript_abwarten(framework::App& app, const std::string& label,
                                                                       std::string skript, std::stop_token stop,
                                                                       std::chrono::milliseconds frist = SKRIPT_FRIST);

// How long the main loop may take to remove a window.
inline constexpr std::chrono::seconds ZERSTOEREN_FRIST{10};

// Removes the window on the main loop and waits until it is gone, so that a
// window opened under the same label afterwards is never hit by it; false
// when the main loop did not get to it in time.
bool fenster_zerstoeren_abwarten(framework::App& app, const std::string& label,
                                 std::chrono::milliseconds frist = ZERSTOEREN_FRIST);

// Sets one cookie and waits for its outcome (the same limits).
std::expected<void, std::string> cookie_setzen_abwarten(framework::App& app, const std::string& label,
                                                        const framework::WebCookie& cookie, std::stop_token stop,
                                                        std::chrono::milliseconds frist = COOKIE_FRIST);

}  // namespace kv::integrationen
