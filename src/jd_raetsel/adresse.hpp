#pragma once
// Captcha pages of file hosters: which addresses may be opened as one, and
// the command that opens such a page in the user's own browser.
#include <optional>

#include "basis/befehl.hpp"
#include "util/url.hpp"

namespace kv::jd_raetsel {

// The address without one trailing dot of its host, when it is an https
// address on a domain with at least one dot that does not end in ".local",
// ".lan", ".internal" or ".localhost"; else nothing. IP hosts and local
// names (also "localhost." and "x.localhost") are refused; port, user
// information, path, query and fragment are not looked at.
std::optional<url::Url> raetsel_adresse(url::Url u);

// Command: opens `url`, once it parses and passes the check above, with the
// system's handler for web addresses.
app::BefehlErgebnis raetsel_oeffnen(app::Befehlskontext& k);

}  // namespace kv::jd_raetsel
