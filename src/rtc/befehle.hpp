#pragma once
// The page's commands of the peer connections (the back end's stand-in for
// the engine's real-time media): each connection has an id the page chose
// and one page channel, through which everything the connection reports
// reaches the page in order. Only the main window may use them. Every
// command runs on the main thread.
#include "basis/befehl.hpp"

namespace kv::rtc {

// {id, ice_servers, richtlinie ("all" | "relay"), empfangen (bool), kanal}
app::BefehlErgebnis rtc_verbinden(app::Befehlskontext& k);
app::BefehlErgebnis rtc_anbieten(app::Befehlskontext& k);           // {id}
app::BefehlErgebnis rtc_beschreibung(app::Befehlskontext& k);       // {id, art, sdp}
app::BefehlErgebnis rtc_kandidat(app::Befehlskontext& k);           // {id, mline, kandidat}
app::BefehlErgebnis rtc_senden(app::Befehlskontext& k);             // {id, kanal, text}
// The screen-capture request: asks the shell's screen-sharing grant (one
// capture within the time after `hilfe_teilen_vorbereiten`) and, when given,
// keeps it for the next `rtc_teilen` of the next 30 s.
app::BefehlErgebnis rtc_freigabe(app::Befehlskontext& k);
// {id, bilder_pro_s, bitrate, max_breite, max_hoehe}: uses that grant.
app::BefehlErgebnis rtc_teilen(app::Befehlskontext& k);
app::BefehlErgebnis rtc_teilen_beenden(app::Befehlskontext& k);     // {id}
app::BefehlErgebnis rtc_bild_genommen(app::Befehlskontext& k);      // {id, anzahl, schluesselbild}
app::BefehlErgebnis rtc_statistik(app::Befehlskontext& k);          // {id, nr}: answered on the channel
app::BefehlErgebnis rtc_schliessen(app::Befehlskontext& k);         // {id}

// Stops every connection and frees the capture (main thread): the emergency
// off, sign-out, the main window's end.
void rtc_alle_beenden();
// How many connections run (for tests).
std::size_t rtc_anzahl();

}  // namespace kv::rtc
