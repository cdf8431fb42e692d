#pragma once
// What a connect does before the session core takes over: the account's
// right to the SSH console, the parameters from the arguments or a vault
// entry (with the saved parameters of the session id as a fallback), the
// arguments that override the vault's credentials, and the access to the
// service's container gateway for a "ct:<id>" host.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "api/geheim.hpp"
#include "api/sitzung.hpp"
#include "framework/seitenkanal.hpp"
#include "ssh/zustand.hpp"
#include "tresor/zustand.hpp"

namespace kv::ssh {

// The arguments of one connect as the page passed them; absent is absent or null.
struct SshVerbindenArgumente {
  std::string id;
  std::optional<std::string> tresor;  // a vault entry's UUID; an empty text counts as given
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> benutzer;
  std::optional<Geheim> passwort;
  std::optional<std::string> schluesselDatei;
  std::optional<Geheim> passphrase;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::optional<std::string> bleibend;
  framework::KanalRef kanal;
};

// The session core a connect hands over to (ssh_sitzung_aufbauen; tests put
// a stand-in there).
using Sitzungskern = std::function<std::expected<void, ApiFehler>(
    const std::shared_ptr<SshZustand>& zustand, const std::string& id, SshVerbindungsdaten daten,
    std::optional<std::string> bleibend, framework::KanalRef kanal, std::uint32_t cols, std::uint32_t rows)>;

// The account service's answer to GET "konto/ssh": success only when
// `erlaubt` is the JSON true; otherwise the two-factor text when
// `zwei_faktor_noetig` is the JSON true, else forbidden (also for anything
// that is not an object with members).
std::expected<void, ApiFehler> ssh_recht_entscheiden(const nlohmann::ordered_json& antwort);

// Asks the account service; a failed request is passed on unchanged.
std::expected<void, ApiFehler> ssh_recht_pruefen(api::ApiSitzung& sitzung);

// A failed read of a vault entry. Only an id that is no UUID and an entry
// without a usable address may fall back to the saved parameters; a locked
// vault and a missing entry end the connect.
struct TresorLesefehler {
  ApiFehler fehler;
  bool rueckfall_erlaubt = false;
  std::uint64_t generation = 0;  // the open vault's, for a fallback
};

// Address, user and credentials of the vault entry, read under the vault
// lock (released before the caller goes on). Marked as read from the vault,
// with the vault's generation.
std::expected<SshVerbindungsdaten, TresorLesefehler> tresor_verbindungsdaten(tresor::TresorHalter* halter,
                                                                             std::string_view kennung);

// The parameters before the overrides: from the arguments, or from the vault
// entry with the fallback to what the session core saved under the id
// (parameters read from the vault only while it has not been locked since).
std::expected<SshVerbindungsdaten, ApiFehler> verbindungsdaten_zusammenstellen(const SshVerbindenArgumente& a,
                                                                               tresor::TresorHalter* halter,
                                                                               SshZustand& zustand);

// Each of passwort, schluesselDatei and passphrase given with at least one
// character replaces the field (the replaced secret is wiped).
void argumente_uebernehmen(SshVerbindungsdaten& daten, const SshVerbindenArgumente& a);

// The container id of a host that begins with "ct:" once blanks around it
// are trimmed; nothing for a direct target; "Ungültige Container-Kennung."
// unless the id is 1 to 40 ASCII letters, digits, "-", "." or "_".
std::expected<std::optional<std::string>, ApiFehler> container_kennung(std::string_view host);

// The gateway's WebSocket address for the service base address.
std::string gateway_adresse(std::string_view basis);

// For a container target the gateway access (token, device header value,
// address, id); a direct target stays without one.
std::expected<void, ApiFehler> gateway_setzen(SshVerbindungsdaten& daten, api::ApiSitzung& sitzung);

// The whole connect: right check, parameters, overrides, gateway, session core.
std::expected<void, ApiFehler> ssh_verbinden_ausfuehren(api::ApiSitzung& sitzung, tresor::TresorHalter* halter,
                                                        const std::shared_ptr<SshZustand>& zustand,
                                                        SshVerbindenArgumente a, const Sitzungskern& kern);

// Drops the saved parameters that were read from a vault entry (the vault
// locks, the user signs out).
void tresor_verbindungsdaten_vergessen(SshZustand& zustand);

}  // namespace kv::ssh
