#pragma once
// The player window and what it hands over: player_oeffnen opens the window
// `player` on a file (or points the open one at it), store_oeffnen passes a
// list of catalogue programs to the main window, media_store_freigabe asks
// the account service whether the software store may be offered.
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/fehler.hpp"
#include "basis/befehl.hpp"
#include "framework/app.hpp"

namespace kv::media {

// "#player=" and the form-encoded compact JSON {bereich, datei, ordner}.
std::string player_fragment(const std::string& bereich, const std::string& ordner, const std::string& datei);

// 1 to 4 ids of 1 to 64 bytes of ASCII letters, digits, ".", "_" and "-",
// and a name of at most 60 characters.
bool store_auswahl_gueltig(const std::vector<std::string>& ids, const std::string& name);

// True only when the reply is an object whose "erlaubt" is a boolean true.
bool store_freigabe_lesen(const std::expected<nlohmann::ordered_json, ApiFehler>& antwort);

// Opens the window `player` on the file, or points the open one at it and
// brings it forward; any other area than "perso" and "archiv" is refused.
std::expected<void, ApiFehler> player_fenster_oeffnen(framework::App& app, const std::string& bereich, const std::string& ordner,
                                                     const std::string& datei);

app::BefehlErgebnis player_oeffnen(app::Befehlskontext& k);
app::BefehlErgebnis store_oeffnen(app::Befehlskontext& k);
app::BefehlErgebnis media_store_freigabe(app::Befehlskontext& k);

}  // namespace kv::media
