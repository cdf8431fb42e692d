#include "integrationen/befehle.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_fuellen(app::Befehlskontext& k) { return app::nicht_gebaut(k); }
app::BefehlErgebnis integ_totp_einfuegen(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
