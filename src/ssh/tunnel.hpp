#pragma once
// Local port tunnels of a session: a TCP port on 127.0.0.1 (and ::1 when it
// can be bound) whose every connection travels through its own
// "direct-tcpip" channel to a port on the server's loopback interface. A
// tunnel lives in the session's tunnel table until it is closed or the
// session ends; connections already forwarded run on until their copy ends.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/fehler.hpp"
#include "framework/aufruf.hpp"
#include "ssh/verbindung.hpp"
#include "ssh/zustand.hpp"

namespace kv::ssh {

// At most this many tunnels per session.
inline constexpr std::size_t TUNNEL_GRENZE = 10;

// One tunnel as the page sees it: lokalPort, zielPort, url, aufrufe, fehler,
// letzterFehler (null while none happened), in this order. A snapshot: the
// counts and the text may come from slightly different moments.
framework::AntwortJson tunnel_eintrag_bauen(std::uint16_t lokal_port, TunnelZaehler& zaehler, std::uint16_t ziel_port);

// The text, in the UI language of now, for a forwarding open to the target
// port that failed: forwarding switched off on the server, nothing listening
// there, another refusal, or a failure of the connection.
std::string tunnel_fehler_text(const WeiterleitungsFehler& f, std::uint16_t ziel_port);

// The whole "502 Bad Gateway" answer a local client gets instead of the
// forwarded page, its body "Korvane-Tunnel: " + text and a line feed.
std::string tunnel_fehlerantwort(std::string_view text);

// Opens a tunnel on the session of the id (the account's right is checked by
// the caller): refuses target port 0, an eleventh tunnel, a target the server
// does not reach within 15 seconds and a local port that cannot be bound;
// then listens and registers the tunnel under the bound port. The new
// tunnel's entry. A failure leaves nothing bound and nothing registered.
std::expected<framework::AntwortJson, ApiFehler> tunnel_oeffnen(SshZustand& zustand, const std::string& id,
                                                                std::uint16_t ziel_port, std::uint16_t lokal_port);

// The session's tunnels, ascending by local port.
std::expected<framework::AntwortJson, ApiFehler> tunnel_liste(SshZustand& zustand, const std::string& id);

// Takes the tunnel of the port out and stops its listeners, which give the
// port up; a port without a tunnel changes nothing.
std::expected<void, ApiFehler> tunnel_schliessen(SshZustand& zustand, const std::string& id, std::uint16_t lokal_port);

// One accepted local connection (the caller closes the socket afterwards):
// counts it, opens its channel (no time limit) and copies both ways through
// 8 KiB buffers until both ends are done or one fails; when the channel does
// not open, counts the failure, keeps its text and answers the client with
// the 502 page.
void tunnel_verbindung(int verbindung, std::uint16_t herkunft_port, std::shared_ptr<SshSitzung> sitzung,
                       std::shared_ptr<TunnelZaehler> zaehler, std::uint16_t ziel_port);

}  // namespace kv::ssh
