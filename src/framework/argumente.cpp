/*
 * Reads typed values out of the JSON arguments of a call and words the refusals. The optional
 * readers sort a value into absent, wrong type or usable, and the required ones build on them and
 * refuse absence too. The reader for window operations picks the right readers by operation name
 * and passes on the first refusal it meets. Apart from this, a call's text can be parsed with a
 * watch for duplicate keys, which the parsed JSON no longer shows.
 */
#include "framework/argumente.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "basis/sprache.hpp"

namespace kv::framework {

namespace {

// Window sizes beyond this are no window's.
constexpr int MAX_GROESSE = 100'000;

// Folds a missing key, a null value and non-object arguments into nullptr, so callers have one
// case for absence. The pointer leads into args and is valid only as long as args is unchanged.
const nlohmann::json* finden(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::string argument_verweigert(std::string_view key, std::string_view op) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(op) + "`";
}

std::optional<Aufrufnachricht> aufrufnachricht_lesen(std::string_view text) {
  Aufrufnachricht out;
  // One set of keys per object still open, innermost last. In {"a":1,"b":{"a":2},"a":3} the inner
  // "a" lands in a set of its own and is no duplicate; the last "a" meets the first one in the
  // outer set and is reported, while wert keeps 3.
  std::vector<std::set<std::string, std::less<>>> offene_objekte;
  auto beobachten = [&](int, nlohmann::json::parse_event_t ereignis, nlohmann::json& wert) {
    using E = nlohmann::json::parse_event_t;
    if (ereignis == E::object_start) {
      offene_objekte.emplace_back();
    } else if (ereignis == E::object_end) {
      if (!offene_objekte.empty()) offene_objekte.pop_back();
    } else if (ereignis == E::key && !offene_objekte.empty() && wert.is_string()) {
      const auto& key = wert.get_ref<const std::string&>();
      // Only the first duplicate is kept; later ones don't replace it.
      if (!offene_objekte.back().insert(key).second && !out.doppelter_schluessel) out.doppelter_schluessel = key;
    }
    // Returning false would drop the element from the parsed result; the callback only watches.
    return true;
  };
  // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
  out.wert = nlohmann::json::parse(text.begin(), text.end(), beobachten, false);
  if (out.wert.is_discarded()) return std::nullopt;
  return out;
}

std::string argument_doppelt(std::string_view key, std::string_view befehl) {
  const std::string k(key), b(befehl);
  return text_nach_sprache("ungültige Argumente `" + k + "` für den Befehl `" + b + "`: Schlüssel `" + k + "` doppelt",
                           "invalid args `" + k + "` for command `" + b + "`: duplicate key `" + k + "`");
}

std::expected<std::optional<std::string>, std::string> arg_text_optional(const nlohmann::json& args, const char* key,
                                                                         std::string_view op) {
  const auto* v = finden(args, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(argument_verweigert(key, op));
  return v->get<std::string>();
}

std::expected<std::string, std::string> arg_text(const nlohmann::json& args, const char* key, std::string_view op) {
  auto v = arg_text_optional(args, key, op);
  // Two layers are tested in turn: v without a value is a wrong type, whose text is passed on, and
  // an empty optional inside it is a missing key, refused here.
  if (!v) return std::unexpected(std::move(v).error());
  if (!*v) return std::unexpected(argument_verweigert(key, op));
  return std::move(**v);
}

std::expected<std::optional<bool>, std::string> arg_wahr_optional(const nlohmann::json& args, const char* key,
                                                                  std::string_view op) {
  const auto* v = finden(args, key);
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return std::unexpected(argument_verweigert(key, op));
  return v->get<bool>();
}

std::expected<bool, std::string> arg_wahr(const nlohmann::json& args, const char* key, std::string_view op) {
  auto v = arg_wahr_optional(args, key, op);
  if (!v) return std::unexpected(std::move(v).error());
  if (!*v) return std::unexpected(argument_verweigert(key, op));
  return **v;
}

std::expected<int, std::string> arg_zahl(const nlohmann::json& args, const char* key, std::string_view op, int min,
                                         int max) {
  const auto* v = finden(args, key);
  if (!v || !v->is_number()) return std::unexpected(argument_verweigert(key, op));
  const double wert = v->get<double>();
  // The limits are widened by half a unit because rounding comes later: with min 1, 0.5 passes and
  // becomes 1, while 0.4 is refused. NaN would slip through both comparisons, hence isfinite. The
  // check has to precede lround, whose result is unspecified for values too large for its type.
  if (!std::isfinite(wert) || wert < min - 0.5 || wert > max + 0.5) return std::unexpected(argument_verweigert(key, op));
  // Halves round away from zero, so the accepted edges can land one outside: with max 100000,
  // 100000.5 rounds to 100001, and with min 0, -0.5 rounds to -1. The clamp brings both back.
  return std::clamp(static_cast<int>(std::lround(wert)), min, max);
}

std::expected<Fensterargumente, std::string> fensterargumente_lesen(std::string_view op, const nlohmann::json& args) {
  Fensterargumente a;
  if (op == "set_position") {
    auto p = punkt_argumente(args, op);
    if (!p) return std::unexpected(std::move(p).error());
    a.punkt = *p;
  } else if (op == "set_size" || op == "set_min_size") {
    // A minimum size of 0 is allowed because it means no limit; a window itself needs at least 1.
    const int min = op == "set_size" ? 1 : 0;
    auto b = arg_zahl(args, "width", op, min, MAX_GROESSE);
    if (!b) return std::unexpected(std::move(b).error());
    auto h = arg_zahl(args, "height", op, min, MAX_GROESSE);
    if (!h) return std::unexpected(std::move(h).error());
    a.groesse = {*b, *h};
  } else if (op == "set_resizable" || op == "set_maximizable" || op == "set_fullscreen") {
    auto w = arg_wahr(args, "value", op);
    if (!w) return std::unexpected(std::move(w).error());
    a.wert = *w;
  } else if (op == "set_title") {
    auto t = arg_text(args, "value", op);
    if (!t) return std::unexpected(std::move(t).error());
    a.text = std::move(*t);
  }
  // An operation not named above comes back with all members empty and no error, so this result
  // doesn't show that the operation exists.
  return a;
}

}  // namespace kv::framework
