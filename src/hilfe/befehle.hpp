#pragma once
// The page's remote-help commands: control possible, grant and withdraw,
// input events, the monitors, the sharing notice, the emergency off and the
// attention request.
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/befehl.hpp"
#include "hilfe/steuerung.hpp"

namespace kv::hilfe {

// The list of input events as the page sends it; any element with a missing
// or unknown "t", a missing key or a value of the wrong type refuses the
// whole list (the reason, for the framework's argument error).
std::expected<std::vector<Eingabe>, std::string> eingaben_lesen(const nlohmann::json& liste);

// Whether a display with input injection can be reached; the reason when not
// (bilingual).
std::expected<void, std::string> steuerung_pruefen();

app::BefehlErgebnis hilfe_steuerung_moeglich(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_steuerung(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_steuerung_entziehen(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_eingabe(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_bildschirme(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_hinweis(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_not_aus(app::Befehlskontext& k);
app::BefehlErgebnis hilfe_aufmerksamkeit(app::Befehlskontext& k);

}  // namespace kv::hilfe
