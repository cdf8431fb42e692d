#pragma once
// Opening, running and ending a terminal session.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/fehler.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/sftp_client.hpp"
#include "ssh/zustand.hpp"

namespace kv::ssh {

// Checks the id and the persistent name, saves the parameters under the id,
// opens the transport (direct TCP, or the container gateway for "ct:<id>"),
// runs the handshake with the host-key check, signs in, opens the shell with
// a terminal, registers the session and starts its reader. Success once the
// shell runs; progress goes to `kanal` as it happens.
std::expected<void, ApiFehler> ssh_sitzung_aufbauen(const std::shared_ptr<SshZustand>& zustand, const std::string& id,
                                                    SshVerbindungsdaten daten, std::optional<std::string> bleibend,
                                                    framework::KanalRef kanal, std::uint32_t cols, std::uint32_t rows);

// Ends the session of the id on request: the waiting question, the saved
// parameters and the record go, the tunnels stop, the shell channel closes,
// the connection is disconnected and "Verbindung getrennt." goes to the page.
// A set-up still running for the id stops before it registers. Never fails.
void ssh_sitzung_beenden(SshZustand& zustand, const std::string& id);

// The end of a session the server or the network ended: removes the record
// of the id only when it is `eigene` (a newer connect's record stays), and
// stops its tunnels. True when it removed it.
bool eigene_sitzung_austragen(SshZustand& zustand, const std::string& id, const SshSitzung* eigene);

// Every session, and every connect still setting up, one after the other
// (sign-out).
void ssh_alle_beenden(SshZustand& zustand);

// Terminal input and size of a registered session.
std::expected<void, ApiFehler> ssh_eingabe(SshZustand& zustand, const std::string& id, std::string_view daten);
std::expected<void, ApiFehler> ssh_groesse(SshZustand& zustand, const std::string& id, std::uint32_t cols,
                                           std::uint32_t rows);

// The session and its shared SFTP client, opened on first use.
std::expected<std::pair<std::shared_ptr<SshSitzung>, std::shared_ptr<SftpClient>>, ApiFehler> sftp_sitzung(
    SshZustand& zustand, const std::string& id);

}  // namespace kv::ssh
