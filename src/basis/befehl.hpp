#pragma once
// What a command handler sees: its named arguments (read with the framework's
// argument errors), the raw body and headers of raw-body commands, the
// application handle and the shared state. Handlers return a JSON or binary
// result, or an error: an ApiFehler, or a framework text.
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/fehler.hpp"
#include "framework/app.hpp"
#include "framework/aufruf.hpp"
#include "util/ergebnis.hpp"
#include "util/json_strikt.hpp"

namespace kv::app {

struct AppState;

struct BefehlFehler {
  std::variant<ApiFehler, std::string> wert;
  BefehlFehler(ApiFehler f) : wert(std::move(f)) {}  // NOLINT: handlers return ApiFehler directly
  static BefehlFehler rahmen(std::string text) {
    BefehlFehler b(ApiFehler{});
    b.wert = std::move(text);
    return b;
  }
  // The value the page receives: {code, message} or the plain framework text.
  framework::AntwortJson als_json() &&;
};

using BefehlErgebnis = std::expected<framework::Antwortwert, BefehlFehler>;

// The framework's argument error texts.
std::string argument_fehler(std::string_view key, std::string_view befehl, std::string_view grund);

namespace detail {
template <class T> struct ist_vektor : std::false_type {};
template <class T> struct ist_vektor<std::vector<T>> : std::true_type {};
}  // namespace detail

class Befehlskontext {
 public:
  Befehlskontext(framework::App& app, AppState& state, framework::Aufruf& aufruf, std::stop_token stop = {})
      : app(app), state(state), aufruf(aufruf), stop(stop) {}

  framework::App& app;
  AppState& state;
  framework::Aufruf& aufruf;
  std::stop_token stop;

  // A required named argument.
  template <class T>
  std::expected<T, BefehlFehler> arg(std::string_view key) const {
    auto roh = roh_arg(key);
    if (!roh) return std::unexpected(std::move(roh).error());
    if (!*roh || (*roh)->is_null())
      return std::unexpected(fehler(key, "command " + aufruf.befehl + " missing required key " + std::string(key)));
    return umwandeln<T>(key, **roh);
  }

  // An optional named argument: missing or null is absent.
  template <class T>
  std::expected<std::optional<T>, BefehlFehler> arg_optional(std::string_view key) const {
    auto roh = roh_arg(key);
    if (!roh) return std::unexpected(std::move(roh).error());
    if (!*roh || (*roh)->is_null()) return std::optional<T>{};
    auto w = umwandeln<T>(key, **roh);
    if (!w) return std::unexpected(std::move(w).error());
    return std::optional<T>(std::move(*w));
  }

  // The raw body of a raw-body command (empty for a JSON call).
  std::span<const std::uint8_t> koerper() const;
  // Whether the call came with a raw body (and headers) instead of JSON.
  bool roh() const { return std::holds_alternative<framework::Bytes>(aufruf.nutzlast); }
  // A request header, URI-component-decoded; empty when missing.
  std::string kopfzeile(std::string_view name) const;
  const std::string& fenster() const { return aufruf.fenster; }
  // A required page channel argument, {"channel": N} with N a whole number.
  std::expected<framework::KanalRef, BefehlFehler> kanal(std::string_view key) const;

 private:
  std::expected<const nlohmann::json*, BefehlFehler> roh_arg(std::string_view key) const;
  BefehlFehler fehler(std::string_view key, std::string grund) const {
    return BefehlFehler::rahmen(argument_fehler(key, aufruf.befehl, grund));
  }
  template <class T>
  std::expected<T, BefehlFehler> umwandeln(std::string_view key, const nlohmann::json& v) const {
    std::expected<T, std::string> r;
    if constexpr (detail::ist_vektor<T>::value)
      r = json::liste_lesen<typename T::value_type>(v);
    else
      r = json::lesen<T>(v);
    if (!r) return std::unexpected(fehler(key, r.error()));
    return std::move(*r);
  }
};

using Handler = BefehlErgebnis (*)(Befehlskontext&);

// Answer helpers.
inline BefehlErgebnis ok(framework::AntwortJson j = nullptr) { return framework::Antwortwert(std::move(j)); }
// The answer of a command this build does not have yet (bilingual, naming it).
BefehlErgebnis nicht_gebaut(Befehlskontext& k);

}  // namespace kv::app
