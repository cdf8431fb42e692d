/*
 * Turns the payload of one page call into what a handler needs and a handler's failure into the
 * reply. A call carries either JSON or raw bytes: roh_arg serves the first, koerper the second,
 * and kopfzeile reads the headers.
 */
#include "app/befehl.hpp"

namespace kv::app {

// Callable only on an rvalue, because the ApiFehler is moved out of wert. The other case is
// already the reply text.
framework::AntwortJson BefehlFehler::als_json() && {
  if (auto* f = std::get_if<ApiFehler>(&wert)) return fehler_json(std::move(*f));
  return std::get<std::string>(wert);
}

std::string argument_fehler(std::string_view key, std::string_view befehl, std::string_view grund) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(befehl) + "`: " + std::string(grund);
}

// Three outcomes: an error for a bytes payload, nullptr for a missing key or non-object JSON,
// otherwise a pointer into aufruf.nutzlast, valid only while that payload lives.
std::expected<const nlohmann::json*, BefehlFehler> Befehlskontext::roh_arg(std::string_view key) const {
  const auto* args = std::get_if<nlohmann::json>(&aufruf.nutzlast);
  if (!args)
    return std::unexpected(fehler(key, "command " + aufruf.befehl + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  if (!args->is_object()) return nullptr;
  auto it = args->find(std::string(key));
  return it == args->end() ? nullptr : &*it;
}

// A view, not a copy; empty for a JSON payload.
std::span<const std::uint8_t> Befehlskontext::koerper() const {
  if (const auto* b = std::get_if<framework::Bytes>(&aufruf.nutzlast)) return *b;
  return {};
}

namespace {
int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Befehlskontext::kopfzeile(std::string_view name) const {
  auto it = aufruf.kopfzeilen.find(std::string(name));
  if (it == aufruf.kopfzeilen.end()) return {};
  const std::string& s = it->second;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two hex digits after the percent sign, else it stays literal: "a%20b" gives "a b",
    // "100%" is unchanged. Decoded output is not scanned again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && hexwert(s[i + 1]) >= 0 && hexwert(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace kv::app
