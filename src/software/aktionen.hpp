#pragma once
// The action of each program (install, update, removal) with its event, and
// the delayed refresh that keeps telling the page to re-read the installed
// state for a while after a change.
#include <optional>
#include <stop_token>
#include <string>

#include "api/fehler.hpp"
#include "software/zustand.hpp"

namespace kv::software {

// Stores the action under its id (replacing the earlier one) and sends it as
// "software-aktion".
void aktion_setzen(SoftwareZustand& z, const std::string& id, const std::string& art, const std::string& zustand,
                   std::optional<std::string> meldung);
// True when the id's action is running ("laeuft").
bool aktion_laeuft(SoftwareZustand& z, const std::string& id);
std::vector<SoftwareAktion> aktionen_liste(SoftwareZustand& z);

// "Läuft bereits." / "Already running."
ApiFehler laeuft_bereits();

// Three rounds of: wait the pause, scan anew (result dropped), send
// "software-status" with the id. Ends early when the program stops.
void status_nachmelden(SoftwareZustand& z, const std::string& id, std::stop_token stop = {});

}  // namespace kv::software
