#include "rtc/ice_server.hpp"

#include <charconv>
#include <optional>

#include "util/ergebnis.hpp"
#include "util/hex.hpp"

namespace kv::rtc {

namespace {

using Json = nlohmann::json;

enum class Schema { stun, turn, turns };

struct IceUrl {
  Schema schema;
  std::string host;  // IPv6 addresses keep their brackets
  unsigned port;
  std::string transport;  // "udp", "tcp" or empty
};

ApiFehler fehler_bei(std::size_t eintrag, std::string_view de, std::string_view en) {
  const std::string nr = std::to_string(eintrag + 1);
  return ApiFehler::other("Relay-Server " + nr + ": " + std::string(de), "Relay server " + nr + ": " + std::string(en));
}

bool unreserviert(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string prozent_kodiert(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (unreserviert(c))
      out += static_cast<char>(c);
    else
      hex::prozent_anhaengen(out, c);
  }
  return out;
}

bool host_zeichen(unsigned char c) { return unreserviert(c) && c != '~' && c != '_'; }

bool host_gueltig(std::string_view h) {
  if (h.empty()) return false;
  if (h.front() == '[') {
    if (h.size() < 4 || h.back() != ']') return false;
    for (char c : h.substr(1, h.size() - 2))
      if (!(hex::ziffer_wert(c) >= 0 || c == ':' || c == '.')) return false;
    return true;
  }
  for (unsigned char c : h)
    if (!host_zeichen(c)) return false;
  return h.front() != '.' && h.front() != '-';
}

std::optional<unsigned> port_lesen(std::string_view p) {
  unsigned v = 0;
  if (p.empty() || p.size() > 5) return std::nullopt;
  auto [ende, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  if (ec != std::errc() || ende != p.data() + p.size() || v == 0 || v > 65535) return std::nullopt;
  return v;
}

// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", "turns:…".
std::expected<IceUrl, ApiFehler> url_lesen(std::string_view url, std::size_t eintrag) {
  IceUrl u{};
  const auto doppelpunkt = url.find(':');
  const std::string_view schema = url.substr(0, doppelpunkt);
  if (doppelpunkt == std::string_view::npos)
    return std::unexpected(fehler_bei(eintrag, "Adresse ohne Schema.", "address without a scheme."));
  if (schema == "stun")
    u.schema = Schema::stun;
  else if (schema == "turn")
    u.schema = Schema::turn;
  else if (schema == "turns")
    u.schema = Schema::turns;
  else
    return std::unexpected(fehler_bei(eintrag, "unbekanntes Schema (erlaubt: stun, turn, turns).",
                                      "unknown scheme (allowed: stun, turn, turns)."));
  std::string_view rest = url.substr(doppelpunkt + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);  // "stun://host" as some services write it
  if (const auto frage = rest.find('?'); frage != std::string_view::npos) {
    const std::string_view abfrage = rest.substr(frage + 1);
    rest = rest.substr(0, frage);
    if (u.schema == Schema::stun || !abfrage.starts_with("transport="))
      return std::unexpected(fehler_bei(eintrag, "unbekannte Angabe nach „?“.", "unknown parameter after \"?\"."));
    u.transport = std::string(abfrage.substr(10));
    if (u.transport != "udp" && u.transport != "tcp")
      return std::unexpected(fehler_bei(eintrag, "Transport muss udp oder tcp sein.", "transport must be udp or tcp."));
  }
  std::string_view host = rest;
  std::string_view port;
  const auto klammer = rest.rfind(']');
  const auto trenner = rest.rfind(':');
  if (trenner != std::string_view::npos && (klammer == std::string_view::npos || trenner > klammer)) {
    host = rest.substr(0, trenner);
    port = rest.substr(trenner + 1);
    if (port.empty()) return std::unexpected(fehler_bei(eintrag, "ungültiger Port.", "invalid port."));
  }
  if (!host_gueltig(host))
    return std::unexpected(fehler_bei(eintrag, "ungültiger Rechnername.", "invalid host name."));
  u.host = std::string(host);
  if (port.empty()) {
    u.port = u.schema == Schema::turns ? 5349 : 3478;
  } else {
    auto p = port_lesen(port);
    if (!p) return std::unexpected(fehler_bei(eintrag, "ungültiger Port (1 bis 65535).", "invalid port (1 to 65535)."));
    u.port = *p;
  }
  return u;
}

std::expected<std::vector<std::string>, ApiFehler> urls_des_eintrags(const Json& eintrag, std::size_t nr) {
  const ApiFehler ohne = fehler_bei(nr, "„urls“ fehlt oder ist keine Zeichenkette.", "\"urls\" is missing or not a string.");
  if (!eintrag.is_object()) return std::unexpected(ohne);
  auto it = eintrag.find("urls");
  if (it == eintrag.end()) return std::unexpected(ohne);
  std::vector<std::string> urls;
  if (it->is_string()) {
    urls.push_back(it->get<std::string>());
  } else if (it->is_array() && !it->empty()) {
    for (const auto& u : *it) {
      if (!u.is_string()) return std::unexpected(ohne);
      urls.push_back(u.get<std::string>());
    }
  } else {
    return std::unexpected(ohne);
  }
  return urls;
}

std::optional<std::string> text_feld(const Json& eintrag, const char* key) {
  auto it = eintrag.find(key);
  if (it == eintrag.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::string port_text(const IceUrl& u) { return u.host + ":" + std::to_string(u.port); }

}  // namespace

std::expected<IceKonfiguration, ApiFehler> ice_konfiguration(const Json& ice_servers, std::string_view transport_policy) {
  IceKonfiguration k;
  if (transport_policy == "relay")
    k.nur_relay = true;
  else if (transport_policy != "all")
    return std::unexpected(ApiFehler::other("Unbekannte ICE-Transportregel.", "Unknown ICE transport policy."));
  if (ice_servers.is_null()) return k;
  if (!ice_servers.is_array())
    return std::unexpected(ApiFehler::other("Die Relay-Server sind keine Liste.", "The relay servers are not a list."));
  for (std::size_t nr = 0; nr < ice_servers.size(); ++nr) {
    const Json& eintrag = ice_servers[nr];
    KV_TRY_ASSIGN(auto urls, urls_des_eintrags(eintrag, nr));
    const auto benutzer = text_feld(eintrag, "username");
    const auto passwort = text_feld(eintrag, "credential");
    for (const auto& text : urls) {
      KV_TRY_ASSIGN(auto u, url_lesen(text, nr));
      if (u.schema == Schema::stun) {
        if (k.stun_server.empty()) k.stun_server = "stun://" + port_text(u);
        continue;
      }
      if (!benutzer || !passwort)
        return std::unexpected(fehler_bei(nr, "TURN braucht Benutzername und Passwort.",
                                          "TURN needs a user name and a credential."));
      std::string uri = u.schema == Schema::turns ? "turns://" : "turn://";
      uri += prozent_kodiert(*benutzer) + ":" + prozent_kodiert(*passwort) + "@" + port_text(u);
      if (!u.transport.empty()) uri += "?transport=" + u.transport;
      k.turn_server.push_back(std::move(uri));
    }
  }
  return k;
}

bool kandidat_annehmen(std::string_view c) {
  if (c.starts_with("a=")) c.remove_prefix(2);
  if (!c.starts_with("candidate:")) return false;
  // foundation component transport priority address port "typ" type …
  std::vector<std::string_view> teile;
  std::size_t pos = 10;
  while (pos < c.size() && teile.size() < 8) {
    const auto ende = c.find(' ', pos);
    const auto stueck = c.substr(pos, ende == std::string_view::npos ? std::string_view::npos : ende - pos);
    if (!stueck.empty()) teile.push_back(stueck);
    if (ende == std::string_view::npos) break;
    pos = ende + 1;
  }
  if (teile.size() < 8 || teile[6] != "typ") return false;
  for (char ch : c)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  const std::string_view adresse = teile[4];
  if (adresse.empty() || adresse.ends_with(".local")) return false;
  if (!port_lesen(teile[5])) return false;
  static constexpr std::string_view typen[] = {"host", "srflx", "prflx", "relay"};
  for (auto t : typen)
    if (teile[7] == t) return true;
  return false;
}

}  // namespace kv::rtc
