#pragma once
// The SSH servers kept in the vault, as the page's SSH section uses them:
// the server list, saving a server, and a new key pair for a stored server.
#include "basis/befehl.hpp"
#include "tresor/dienste_ssh.hpp"

namespace kv::app {

BefehlErgebnis ssh_tresor_liste(Befehlskontext& k);
BefehlErgebnis ssh_tresor_speichern(Befehlskontext& k);
BefehlErgebnis ssh_tresor_schluessel_erzeugen(Befehlskontext& k);

// One listed server: id, titel, host, port, benutzer, hatPasswort,
// oeffentlich (null without a readable key), schluesselDatei, in this order.
framework::AntwortJson ssh_tresor_eintrag_json(const tresor::SshEintrag& e);

}  // namespace kv::app

namespace kv::json {

// The page's server record, an object or an array of the nine values in
// order: id, titel, host, port, benutzer, passwort, schluesselDatei,
// passphrase, privat. titel and host are required; a null port or user
// name is refused; a missing or null secret or key file keeps the stored one.
template <>
std::expected<tresor::SshSpeichern, std::string> lesen<tresor::SshSpeichern>(const Json& v);

}  // namespace kv::json
