#pragma once
// The SSH console's commands that the page calls: connect, terminal input
// and size, disconnect, the answers to a session's questions, and the list
// and closing of a session's port tunnels.
#include <cstdint>

#include "basis/befehl.hpp"
#include "ssh/verbinden.hpp"
#include "ssh/zustand.hpp"

namespace kv::app {

BefehlErgebnis ssh_verbinden(Befehlskontext& k);
// The same with the session core given (tests put a stand-in there).
BefehlErgebnis ssh_verbinden_mit(Befehlskontext& k, const ssh::Sitzungskern& kern);
BefehlErgebnis ssh_eingabe(Befehlskontext& k);
BefehlErgebnis ssh_groesse(Befehlskontext& k);
BefehlErgebnis ssh_trennen(Befehlskontext& k);
BefehlErgebnis ssh_antwort_hostschluessel(Befehlskontext& k);
BefehlErgebnis ssh_antwort_abfrage(Befehlskontext& k);
// A tunnel of a session: opened after the account's right check (a task
// command), listed ascending by local port, closed by its local port.
BefehlErgebnis ssh_tunnel_oeffnen(Befehlskontext& k);
BefehlErgebnis ssh_tunnel_liste(Befehlskontext& k);
BefehlErgebnis ssh_tunnel_schliessen(Befehlskontext& k);
// The terminal's clipboard, each call bounded by five seconds.
BefehlErgebnis ssh_zwischenablage_lesen(Befehlskontext& k);
BefehlErgebnis ssh_zwischenablage_schreiben(Befehlskontext& k);

}  // namespace kv::app
