#include "integrationen/befehle.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_zugang_speichern(app::Befehlskontext& k) { return app::nicht_gebaut(k); }
app::BefehlErgebnis integ_totp_speichern(app::Befehlskontext& k) { return app::nicht_gebaut(k); }
app::BefehlErgebnis integ_apikey_speichern(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
