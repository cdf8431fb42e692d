#include "integrationen/befehle.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_verbinden(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
