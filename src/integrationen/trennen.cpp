#include "integrationen/befehle.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_trennen(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
