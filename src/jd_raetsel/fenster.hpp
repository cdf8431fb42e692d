#pragma once
// The command that opens the captcha window for a captcha of the download
// service: it fetches the details, checks them and builds the window on the
// hoster's page with the injected script and the navigation filter.
#include "basis/befehl.hpp"

namespace kv::jd_raetsel {

// True for 1 to 19 ASCII digits.
bool raetsel_id_pruefen(std::string_view id);

// Command (task): answers null once the window stands; never waits for the solution.
app::BefehlErgebnis jd_raetsel_oeffnen(app::Befehlskontext& k);

}  // namespace kv::jd_raetsel
