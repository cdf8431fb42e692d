#pragma once
// The archive permission. The page reports what the account service told it
// (media_archiv sets the media state's flag, which the page and the media
// player go by); an operation that hands archive content out asks the service
// itself, since a flag the page sets is no proof of anything.
#include <expected>

#include "api/fehler.hpp"
#include "api/sitzung.hpp"
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis media_archiv(Befehlskontext& k);

// Whether the signed-in user may open the archive: the flag `archiv` of the
// account service's player settings (GET "konto/player"), true only when it is
// the boolean true. The request's error when it fails.
std::expected<bool, ApiFehler> archiv_recht_erfragen(api::ApiSitzung& s);

}  // namespace kv::app
