#include "integrationen/befehle.hpp"

namespace kv::integrationen {

app::BefehlErgebnis integ_oeffnen(app::Befehlskontext& k) { return app::nicht_gebaut(k); }
app::BefehlErgebnis integ_im_browser(app::Befehlskontext& k) { return app::nicht_gebaut(k); }

}  // namespace kv::integrationen
