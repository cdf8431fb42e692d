#pragma once
// The page's commands on the two single-download registries (software
// packages and ISO images): list, cancel, clear finished jobs (the software
// registry's clearing is the installer's, with its actions and queue).
#include <memory>

#include "basis/befehl.hpp"
#include "lader/lader.hpp"

namespace kv::lader {

// The registry's HTTP client: its own user agent, 20 s to connect, 60 s for
// the next piece of a reply, HTTPS only. Fails with the HTTP layer's text.
std::expected<std::shared_ptr<Lader>, std::string> lader_bauen(framework::App& app, std::string ereignis);

app::BefehlErgebnis software_auftraege(app::Befehlskontext& k);
app::BefehlErgebnis software_abbrechen(app::Befehlskontext& k);
app::BefehlErgebnis iso_auftraege(app::Befehlskontext& k);
app::BefehlErgebnis iso_abbrechen(app::Befehlskontext& k);
app::BefehlErgebnis iso_aufraeumen(app::Befehlskontext& k);

}  // namespace kv::lader
