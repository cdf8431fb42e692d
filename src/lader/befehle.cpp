/*
 * Connects the page's list, cancel and clear commands to the software and ISO registries. Each
 * public command picks its registry from the app state and passes it to a shared helper, so both
 * kinds answer alike. The helpers only read the registry, raise cancel flags or drop finished
 * jobs; no download starts here.
 */
#include "lader/befehle.hpp"

#include "api/dienst_basis.hpp"
#include "app/app_state.hpp"

namespace kv::lader {

std::expected<std::shared_ptr<Lader>, std::string> lader_bauen(framework::App& app, std::string ereignis) {
  http::ClientKonfig konfig;
  konfig.user_agent = std::string("Korvane-Download/") + KV_VERSION;
  konfig.verbindung = std::chrono::seconds(20);
  konfig.lesen = std::chrono::seconds(60);
  konfig.nur_https = true;
  konfig.ca_datei = dienst_ca();
  auto client = http::Client::bauen(std::move(konfig));
  if (!client) return std::unexpected(client.error());
  return std::make_shared<Lader>(&app, std::move(ereignis), std::move(*client));
}

namespace {

app::BefehlErgebnis liste(Lader& l) {
  framework::AntwortJson j = framework::AntwortJson::array();
  // The registry is a map keyed by id, so the page gets the jobs sorted by id, not by start time.
  for (const auto& s : auftraege_liste(l)) j.push_back(ladestatus_json(s));
  return app::ok(std::move(j));
}

app::BefehlErgebnis abbrechen(Lader& l, app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto id, k.arg<std::string>("id"));
  // An id the registry does not hold changes nothing and still answers ok; only an unusable "id"
  // argument fails, one line earlier.
  auftrag_abbrechen(l, id);
  return app::ok();
}

app::BefehlErgebnis aufraeumen(Lader& l) {
  auftraege_aufraeumen(l);
  return app::ok();
}

}  // namespace

app::BefehlErgebnis software_auftraege(app::Befehlskontext& k) { return liste(*k.state.software); }
app::BefehlErgebnis software_abbrechen(app::Befehlskontext& k) { return abbrechen(*k.state.software, k); }
app::BefehlErgebnis iso_auftraege(app::Befehlskontext& k) { return liste(*k.state.iso); }
app::BefehlErgebnis iso_abbrechen(app::Befehlskontext& k) { return abbrechen(*k.state.iso, k); }
app::BefehlErgebnis iso_aufraeumen(app::Befehlskontext& k) { return aufraeumen(*k.state.iso); }

}  // namespace kv::lader
