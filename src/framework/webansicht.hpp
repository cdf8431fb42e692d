#pragma once
// What the back end can do with the web content of a window that shows
// outside pages (an integration window): its cookies, the answer of a script
// run in its page, and its page loads.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::framework {

// One cookie of a window's web context.
struct WebCookie {
  std::string name;
  std::string value;
  std::string domain;  // as the engine reports it, a leading dot kept
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::optional<std::int64_t> expires;   // unix seconds; none: ends with the browser session
  std::optional<std::string> same_site;  // "strict", "lax" or "none"; none: no attribute
};

enum class Ladeereignis { Gestartet, Fertig };

// The answer of a script: its value as JSON text, or the engine's error. Called
// on the main thread, possibly long after the caller stopped waiting.
using SkriptAntwort = std::function<void(std::expected<std::string, std::string>)>;
using CookieAntwort = std::function<void(std::expected<std::vector<WebCookie>, std::string>)>;
using Erledigt = std::function<void(std::expected<void, std::string>)>;

}  // namespace kv::framework
