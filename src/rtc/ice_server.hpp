#pragma once
// The relay servers a help session gets from the service ({urls, username,
// credential}, `urls` a string or a list) turned into what webrtcbin takes:
// one `stun-server` URI and a list of TURN URIs for `add-turn-server`.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"

namespace kv::rtc {

struct IceKonfiguration {
  std::string stun_server;               // "stun://host:port", empty when none
  std::vector<std::string> turn_server;  // "turn[s]://user:credential@host:port[?transport=…]"
  bool nur_relay = false;                // iceTransportPolicy "relay"
};

// The first STUN URL becomes the STUN server (later ones are ignored, as
// webrtcbin has one); every `turn:` and `turns:` URL becomes a TURN URI
// with the entry's user and credential percent-encoded (REST-style users
// hold ":") and its `?transport=` kept. An entry with missing or non-string
// `urls`, an unknown scheme, a TURN URL without user or credential, a port
// outside 1 to 65535 or a malformed host refuses the whole list, as a peer
// connection's constructor does. The error text names the entry's position,
// never its user or credential.
std::expected<IceKonfiguration, ApiFehler> ice_konfiguration(const nlohmann::json& ice_servers,
                                                            std::string_view transport_policy = "all");

// Whether a remote ICE candidate line ("candidate:…") is one the layer adds:
// false for a malformed line and for an mDNS host name ("….local"), which
// the agent here cannot resolve.
bool kandidat_annehmen(std::string_view candidate);

}  // namespace kv::rtc
