#pragma once
// The terminal's clipboard: the framework's clipboard operation runs on a
// blocking worker and is waited for at most a few seconds, so a clipboard
// owner that does not answer cannot hold the command. A worker that is given
// up ends on its own; its result is dropped.
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "api/fehler.hpp"

namespace kv::ssh {

using Zwischenablagearbeit = std::function<std::expected<std::string, std::string>()>;

// Five seconds, or the milliseconds of KORVANE_SSH_ZWISCHENABLAGE_MS in a test build.
std::chrono::milliseconds zwischenablage_frist();

// The operation's text, or its failure worded as the base text (German and
// English, picked now), ": " and the cause; ": keine Antwort" / ": no
// response" when `frist` passed.
std::expected<std::string, ApiFehler> zwischenablage_mit_zeitlimit(std::string_view de, std::string_view en,
                                                                   Zwischenablagearbeit arbeit,
                                                                   std::chrono::milliseconds frist = zwischenablage_frist());

}  // namespace kv::ssh
