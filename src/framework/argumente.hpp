#pragma once
// Reading the named arguments of the framework's own operations (window,
// dialog, store, event, notification, opener). A required value that is
// missing, or any value of the wrong type or out of range, is refused with the
// framework's text "invalid args `key` for command `op`"; keys an operation
// does not know are ignored. Nothing here throws.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/fensterlage.hpp"

namespace kv::framework {

std::string argument_verweigert(std::string_view key, std::string_view op);

// A call message of a bridge ({"cmd", "args", ...}) parsed as JSON, equal
// keys last one winning, together with the first key that appears twice in
// one object anywhere in it. Nothing when the text is not JSON.
struct Aufrufnachricht {
  nlohmann::json wert;
  std::optional<std::string> doppelter_schluessel;
};
std::optional<Aufrufnachricht> aufrufnachricht_lesen(std::string_view text);

// The refusal of a call whose arguments hold a key twice, in the UI
// language: the framework's argument text naming the key and the command.
std::string argument_doppelt(std::string_view key, std::string_view befehl);

// Missing or null is absent; `args` that is no object has no keys.
std::expected<std::optional<std::string>, std::string> arg_text_optional(const nlohmann::json& args, const char* key,
                                                                         std::string_view op);
std::expected<std::string, std::string> arg_text(const nlohmann::json& args, const char* key, std::string_view op);
std::expected<std::optional<bool>, std::string> arg_wahr_optional(const nlohmann::json& args, const char* key,
                                                                  std::string_view op);
std::expected<bool, std::string> arg_wahr(const nlohmann::json& args, const char* key, std::string_view op);
// A number rounded to a whole one, within [min, max].
std::expected<int, std::string> arg_zahl(const nlohmann::json& args, const char* key, std::string_view op, int min,
                                         int max);

// The arguments of a window operation ("set_size", "set_title", ...), read the
// same way by both back ends; each member is set for the operations that use it.
struct Fensterargumente {
  std::optional<Punkt> punkt;                  // set_position {x, y}
  std::optional<std::pair<int, int>> groesse;  // set_size, set_min_size {width, height}
  std::optional<bool> wert;                    // set_resizable, set_maximizable, set_fullscreen {value}
  std::optional<std::string> text;            // set_title {value}
};
std::expected<Fensterargumente, std::string> fensterargumente_lesen(std::string_view op, const nlohmann::json& args);

}  // namespace kv::framework
