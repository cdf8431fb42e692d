#pragma once
// The page's USB-writer commands: the list of sticks, writing an image 1:1
// through the root helper, its status and cancelling it.
#include "basis/befehl.hpp"

namespace kv::usb {

app::BefehlErgebnis usb_liste(app::Befehlskontext& k);
app::BefehlErgebnis usb_schreiben(app::Befehlskontext& k);
app::BefehlErgebnis usb_status(app::Befehlskontext& k);
app::BefehlErgebnis usb_abbrechen(app::Befehlskontext& k);
app::BefehlErgebnis usb_ventoy(app::Befehlskontext& k);

}  // namespace kv::usb
