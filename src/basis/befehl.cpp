/*
 * Reads a command's arguments, body and headers out of the page's call and words the errors for
 * what does not fit. The typed readers in the header and kanal both go through roh_arg, which
 * separates error, no value and value. An error becomes JSON only at the end, in als_json.
 */
#include "basis/befehl.hpp"

#include "util/hex.hpp"

namespace kv::app {

framework::AntwortJson BefehlFehler::als_json() && {
  if (auto* f = std::get_if<ApiFehler>(&wert)) return fehler_json(std::move(*f));
  return std::get<std::string>(wert);
}

std::string argument_fehler(std::string_view key, std::string_view befehl, std::string_view grund) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(befehl) + "`: " + std::string(grund);
}

// A bytes payload is an error; nullptr means the key is absent or the payload is no object;
// otherwise the pointer leads into aufruf.nutzlast and is good only while that stays unchanged. A
// JSON null comes back as a value, so callers test is_null() too.
std::expected<const nlohmann::json*, BefehlFehler> Befehlskontext::roh_arg(std::string_view key) const {
  const auto* args = std::get_if<nlohmann::json>(&aufruf.nutzlast);
  if (!args)
    return std::unexpected(fehler(key, "command " + aufruf.befehl + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  if (!args->is_object()) return nullptr;
  auto it = args->find(std::string(key));
  return it == args->end() ? nullptr : &*it;
}

std::expected<framework::KanalRef, BefehlFehler> Befehlskontext::kanal(std::string_view key) const {
  auto roh = roh_arg(key);
  if (!roh) return std::unexpected(std::move(roh).error());
  if (!*roh || (*roh)->is_null())
    return std::unexpected(fehler(key, "command " + aufruf.befehl + " missing required key " + std::string(key)));
  const auto& v = **roh;
  const nlohmann::json* n = nullptr;
  // Objects with extra keys are refused, and so are numbers such as -1 and 1.5.
  if (v.is_object() && v.size() == 1) {
    auto it = v.find("channel");
    if (it != v.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0))) n = &*it;
  }
  if (!n) return std::unexpected(fehler(key, "expected a channel {\"channel\": N}"));
  // Without a kanal_binden the number cannot be resolved and ends in the same error as an unknown
  // channel.
  framework::KanalRef k = aufruf.kanal_binden ? aufruf.kanal_binden(n->get<std::uint64_t>()) : nullptr;
  if (!k) return std::unexpected(fehler(key, "the calling page has no channel " + n->dump()));
  return k;
}

std::span<const std::uint8_t> Befehlskontext::koerper() const {
  if (const auto* b = std::get_if<framework::Bytes>(&aufruf.nutzlast)) return *b;
  return {};
}

std::string Befehlskontext::kopfzeile(std::string_view name) const {
  auto it = aufruf.kopfzeilen.find(std::string(name));
  if (it == aufruf.kopfzeilen.end()) return {};
  return hex::prozent_dekodieren(it->second);
}

}  // namespace kv::app
