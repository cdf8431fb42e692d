/*
 * Declares the command handlers, which share one shape: each takes the command context, reads its
 * arguments and the app state from it, and gives back an answer or an error.
 */
#pragma once
// The page's software commands.
#include "basis/befehl.hpp"

namespace kv::software {

app::BefehlErgebnis software_standard_ordner(app::Befehlskontext& k);
app::BefehlErgebnis software_aktionen(app::Befehlskontext& k);
app::BefehlErgebnis software_warteschlange(app::Befehlskontext& k);
app::BefehlErgebnis software_aufraeumen(app::Befehlskontext& k);
app::BefehlErgebnis software_katalog(app::Befehlskontext& k);
app::BefehlErgebnis software_lokal(app::Befehlskontext& k);
app::BefehlErgebnis software_loeschen(app::Befehlskontext& k);
// Success means the download was started, not that it is complete.
app::BefehlErgebnis software_laden(app::Befehlskontext& k);
app::BefehlErgebnis software_status(app::Befehlskontext& k);
app::BefehlErgebnis software_flatpak_status(app::Befehlskontext& k);
// The page must pass the folder on Linux too, although only the id is used there.
app::BefehlErgebnis software_installieren(app::Befehlskontext& k);
app::BefehlErgebnis software_deinstallieren(app::Befehlskontext& k);
app::BefehlErgebnis software_aktualisieren(app::Befehlskontext& k);
app::BefehlErgebnis software_favoriten_lesen(app::Befehlskontext& k);
app::BefehlErgebnis software_favoriten_speichern(app::Befehlskontext& k);

}  // namespace kv::software
