/*
 * Gives the integration commands one common signature, a mutable Befehlskontext in and a
 * BefehlErgebnis out, so a handler added here has to keep that shape to be interchangeable with
 * the others, as open_chat does although it lacks the integ_ prefix.
 */
#pragma once
// The page's commands of the web integrations.
#include "basis/befehl.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_liste(app::Befehlskontext& k);
app::BefehlErgebnis integ_oeffnen(app::Befehlskontext& k);
app::BefehlErgebnis integ_im_browser(app::Befehlskontext& k);
app::BefehlErgebnis integ_schliessen(app::Befehlskontext& k);
app::BefehlErgebnis integ_verbinden(app::Befehlskontext& k);
app::BefehlErgebnis integ_zugang_speichern(app::Befehlskontext& k);
app::BefehlErgebnis integ_totp_speichern(app::Befehlskontext& k);
app::BefehlErgebnis integ_apikey_speichern(app::Befehlskontext& k);
app::BefehlErgebnis integ_fuellen(app::Befehlskontext& k);
app::BefehlErgebnis integ_totp_einfuegen(app::Befehlskontext& k);
app::BefehlErgebnis integ_trennen(app::Befehlskontext& k);
app::BefehlErgebnis open_chat(app::Befehlskontext& k);
app::BefehlErgebnis integ_abbrechen(app::Befehlskontext& k);

}  // namespace kv::integrationen
