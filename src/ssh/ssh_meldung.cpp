/*
 * Turns a session message into one compact JSON text and posts it on the channel. Most variants go
 * through a visitor that builds an ordered JSON object, so the fields leave in the order they are
 * written. Terminal data skips that object and is assembled as a string.
 */
#include "ssh/ssh_meldung.hpp"

#include <nlohmann/json.hpp>

#include "util/base64.hpp"

namespace kv::ssh {
namespace {

using Json = nlohmann::ordered_json;

// One overload per variant alternative. std::visit does not compile if one is missing, so a new
// message type needs its entry here.
struct Schreiber {
  Json operator()(const meldung::Status& m) const { return {{"art", "status"}, {"text", m.text}}; }
  Json operator()(const meldung::Hostschluessel& m) const {
    return {{"art", "hostschluessel"}, {"fingerabdruck", m.fingerabdruck}, {"algorithmus", m.algorithmus},
            {"geaendert", m.geaendert}};
  }
  Json operator()(const meldung::Abfrage& m) const {
    // Starts as an array on purpose: a default Json is null, and a message without questions would
    // then send null instead of [].
    Json fragen = Json::array();
    for (const auto& f : m.fragen) fragen.push_back({{"text", f.text}, {"echo", f.echo}});
    return {{"art", "abfrage"}, {"name", m.name}, {"anleitung", m.anleitung}, {"fragen", std::move(fragen)}};
  }
  Json operator()(const meldung::Verbunden&) const { return {{"art", "verbunden"}}; }
  Json operator()(const meldung::Daten& m) const {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.bytes.data());
    return {{"art", "daten"}, {"b64", base64::kodieren({b, m.bytes.size()})}};
  }
  Json operator()(const meldung::Uebertragung& m) const {
    return {{"art", "uebertragung"}, {"pfad", m.pfad}, {"fertig", m.fertig}, {"gesamt", m.gesamt}};
  }
  Json operator()(const meldung::Ende& m) const { return {{"art", "ende"}, {"grund", m.grund}}; }
};

}  // namespace

std::string ssh_meldung_text(const SshMeldung& m) {
  // Terminal output is most of what a session sends; Base64 needs no escapes,
  // so its text is written directly.
  if (const auto* d = std::get_if<meldung::Daten>(&m)) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(d->bytes.data());
    // Must keep the same keys and order as the Daten overload above, since the page reads both
    // forms alike.
    return R"({"art":"daten","b64":")" + base64::kodieren({b, d->bytes.size()}) + R"("})";
  }
  // Indent -1 keeps the text on one line, and false leaves non-ASCII characters as UTF-8. The
  // replace handler matters for server texts: the default one throws on invalid UTF-8.
  return std::visit(Schreiber{}, m).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void ssh_meldung_senden(const framework::KanalRef& kanal, const SshMeldung& m) {
  if (kanal) (void)kanal->senden(ssh_meldung_text(m));
}

}  // namespace kv::ssh
