#pragma once
// Remote help in the system's browser: a one-time code from the account
// service for the signed-in user, handed to the service's web help page in
// the address fragment, with the UI language in the query.
#include <string>
#include <string_view>

#include "basis/befehl.hpp"

namespace kv::hilfe {

// 20 to 64 characters, each an ASCII letter or digit, "-" or "_".
bool web_code_brauchbar(std::string_view code);

// The web help page's address for a code, in the UI language now.
std::string web_hilfe_adresse(std::string_view code);

app::BefehlErgebnis hilfe_im_browser(app::Befehlskontext& k);

}  // namespace kv::hilfe
