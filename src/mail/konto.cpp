/*
 * Converts server settings between ServerCfg and its two stored shapes, the text with "|" and the
 * JSON object, and gives the sign-in kinds their names. The readers differ in strictness: the text
 * reader takes an unknown TLS kind as ssl and gives no cause when it fails, while the JSON reader
 * refuses such a kind and says why.
 */
#include "mail/konto.hpp"

#include "util/dezimal.hpp"
#include "util/json_strikt.hpp"
#include "util/leerraum.hpp"

namespace kv::mail {

std::optional<ServerCfg> server_text_lesen(std::string_view text) {
  const auto erster = text.find('|');
  if (erster == std::string_view::npos) return std::nullopt;
  ServerCfg cfg;
  cfg.host = leerraum::unicode_trimmen(text.substr(0, erster));
  if (cfg.host.empty()) return std::nullopt;
  std::string_view rest = text.substr(erster + 1);
  const auto zweiter = rest.find('|');
  // Without a second "|" zweiter is npos and substr takes the whole rest: "host|993" gives port
  // 993 and keeps the default ssl.
  auto port = dezimal::port_lesen(leerraum::unicode_trimmen(rest.substr(0, zweiter)));
  if (!port) return std::nullopt;
  cfg.port = *port;
  if (zweiter != std::string_view::npos) {
    rest.remove_prefix(zweiter + 1);
    if (leerraum::unicode_trimmen(rest.substr(0, rest.find('|'))) == "starttls") cfg.tls = MailTls::starttls;
  }
  return cfg;
}

std::string server_text(const ServerCfg& cfg) {
  return std::string(leerraum::unicode_trimmen(cfg.host)) + "|" + std::to_string(cfg.port) + "|" +
         (cfg.tls == MailTls::starttls ? "starttls" : "ssl");
}

std::expected<ServerCfg, std::string> server_json_lesen(const nlohmann::json& v) {
  auto d = json::Datensatz::oeffnen(v, {"host", "port", "tls"}, true);
  if (!d) return std::unexpected(d.error());
  ServerCfg cfg;
  // Presence is checked for all three keys before a value is read, so a missing key is reported
  // ahead of a wrong value, and the dereferences below never meet a null pointer.
  for (std::string_view name : {"host", "port", "tls"})
    if (!d->feld(name)) return std::unexpected("missing field `" + std::string(name) + "`");
  auto host = json::lesen<std::string>(*d->feld("host"));
  if (!host) return std::unexpected(host.error());
  auto port = json::lesen<std::uint16_t>(*d->feld("port"));
  if (!port) return std::unexpected(port.error());
  auto tls = json::lesen<std::string>(*d->feld("tls"));
  if (!tls) return std::unexpected(tls.error());
  if (*tls != "ssl" && *tls != "starttls")
    return std::unexpected("unknown variant `" + *tls + "`, expected `ssl` or `starttls`");
  cfg.host = std::move(*host);
  cfg.port = *port;
  cfg.tls = *tls == "starttls" ? MailTls::starttls : MailTls::ssl;
  return cfg;
}

nlohmann::ordered_json server_json(const ServerCfg& cfg) {
  nlohmann::ordered_json j;
  // Given out as stored, without the trimming that server_text does.
  j["host"] = cfg.host;
  j["port"] = cfg.port;
  j["tls"] = cfg.tls == MailTls::starttls ? "starttls" : "ssl";
  return j;
}

std::string_view mail_auth_text(MailAuth a) {
  // Without a default label a compiler can warn about a kind that has no case.
  switch (a) {
    case MailAuth::oauth2: return "oauth2";
    case MailAuth::app_password: return "app-password";
    case MailAuth::password: break;
  }
  return "password";
}

}  // namespace kv::mail
